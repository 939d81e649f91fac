// ai/pathfinding/path_objects/ holds entities that take over graph edges,
// their listeners and manager.
//
// The world service that collects the world's path objects as they join
// and leave it (through the world's entity callbacks), binds them to every
// graph that updates with path objects, and hands their segments to the
// graph generator (built once, on the first request). Registered as
// "CPathObjectManager".
#pragma once

#include <cstdint>

#include "ai/core/brains/service.h"

namespace Tavo {

class CEntity;
class CGraphManager;
class CPathObject;
struct CPathSegment;

class CPathObjectManager : public CGlobalService {
public:
    static constexpr std::int32_t kDefaultMaxNbPathObjects = 20;

    // Installs the entity-added and entity-removed callbacks.
    CPathObjectManager();
    // Releases the segments, the array and the listener table, and removes
    // the callbacks.
    ~CPathObjectManager() override;

    bool Init(CXmlNode* definition) override;
    // Only "MaxNbPathObjects", a count of at least 0.
    bool ReadParam(CXmlNode* node) override;
    void UpdateComponent() override {}
    void Update() override {}
    const CGlobalServiceDescriptor* GetClass() const override;

    // Every registered object's segments, collected on the first call.
    std::int32_t GetSegments(const CPathSegment*& segments);

    // False when the array is full (the object is not managed).
    bool Register(CPathObject* object);
    void Unregister(CPathObject* object);

    std::int32_t GetCount() const { return m_count; }
    std::int32_t GetCapacity() const { return m_capacity; }
    CPathObject* GetObject(std::int32_t index) const;
    CGraphManager* GetGraphManager() const { return m_graphs; }

    static const CGlobalServiceDescriptor& Descriptor();

private:
    static void OnEntityAdded(CEntity* entity, void* data);
    static void OnEntityRemoved(CEntity* entity, void* data);
    void BindToGraphs(CPathObject* object) const;

    CPathObject** m_objects = nullptr;
    std::int32_t m_count = 0;
    std::int32_t m_capacity = kDefaultMaxNbPathObjects;
    CGraphManager* m_graphs = nullptr;
    CPathSegment* m_segments = nullptr;
    std::int32_t m_segmentCount = 0;
    bool m_segmentsBuilt = false;
};

}  // namespace Tavo
