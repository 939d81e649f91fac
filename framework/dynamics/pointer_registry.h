// A fixed table of registered objects, for the game world's small lists of
// things that must be reached after the physics step (lifts, the models
// riding spheres): no allocation, order kept only until one leaves (the last
// takes its place).
#pragma once

template <class T, int Capacity>
class CPointerRegistry {
public:
    // False for null, or a new one when the table is full; registering one
    // already there keeps its one entry and answers true, full or not (its
    // owner takes false for "not registered" and would never leave).
    bool Add(T* item) {
        if (item == nullptr) return false;
        for (int i = 0; i < m_Count; ++i) {
            if (m_Items[i] == item) return true;
        }
        if (m_Count >= Capacity) return false;
        m_Items[m_Count++] = item;
        return true;
    }
    void Remove(const T* item) {
        for (int i = 0; i < m_Count; ++i) {
            if (m_Items[i] != item) continue;
            m_Items[i] = m_Items[--m_Count];
            m_Items[m_Count] = nullptr;
            return;
        }
    }
    void Clear() {
        for (int i = 0; i < m_Count; ++i) m_Items[i] = nullptr;
        m_Count = 0;
    }
    int Count() const { return m_Count; }
    T* At(int i) const { return m_Items[i]; }

private:
    T* m_Items[Capacity] = {};
    int m_Count = 0;
};
