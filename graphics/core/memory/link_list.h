#pragma once
// graphics/core/memory/ holds the engine's memory functions and hints,
// freelists, arrays, lists and the resources arena.
//
// Intrusive circular doubly linked list: a head is a QfLink whose next and
// previous point at itself when the list is empty.

struct QfLink {
    QfLink* next;
    QfLink* prev;
};

inline void QfLinkInitialise(QfLink* head) {
    head->next = head;
    head->prev = head;
}

inline bool QfLinkIsEmpty(const QfLink* head) { return head->next == head; }

// Inserts link right after position (at the front when position is a head).
inline void QfLinkInsertAfter(QfLink* position, QfLink* link) {
    link->next = position->next;
    link->prev = position;
    position->next->prev = link;
    position->next = link;
}

// Inserts link right before position (at the back when position is a head).
inline void QfLinkInsertBefore(QfLink* position, QfLink* link) {
    QfLinkInsertAfter(position->prev, link);
}

inline void QfLinkRemove(QfLink* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = link;
    link->prev = link;
}
