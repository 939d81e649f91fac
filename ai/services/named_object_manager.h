// The shape of the world's named data stores (scripts, path ways, neural
// nets): a world service whose definition holds only elements of its own
// tag, each with a name and a "RawData" child from which one named object is
// read.
#pragma once

#include "ai/core/brains/service.h"
#include "ai/services/named_object_list.h"

namespace Tavo {

class CNamedObjectManager : public CGlobalService {
public:
    // Makes an object and fills it from a "RawData" node; null when it could
    // not be made or read.
    using ObjectReader = CBaseObject* (*)(CXmlNode* rawData);

    // False for a null node; otherwise every child but "Class" must be read.
    bool Init(CXmlNode* definition) override;
    // True when the child is an element of the manager's tag with a name and
    // a "RawData" child, and its object was added.
    bool ReadParam(CXmlNode* node) override;
    void UpdateComponent() override {}
    void Update() override {}

    // A new name's object read from the node and appended; false for a null
    // or known name, or when the object could not be read or stored.
    bool Add(const char* name, CXmlNode* rawData);
    CBaseObject* Find(const char* name) const { return m_list.Find(name); }
    const CNamedObjectList& GetList() const { return m_list; }

protected:
    CNamedObjectManager(const char* tag, ObjectReader reader) : m_tag(tag), m_reader(reader) {}

private:
    CNamedObjectList m_list;
    const char* m_tag;
    ObjectReader m_reader;
};

// The reader of a manager whose objects are default-made `T` filled by the
// member `Read` (true on success); a failed read destroys the object.
template <class T, auto Read>
CBaseObject* MakeAndRead(CXmlNode* rawData) {
    T* object = new T();
    if (object != nullptr && !(object->*Read)(rawData)) {
        delete object;
        return nullptr;
    }
    return object;
}

}  // namespace Tavo
