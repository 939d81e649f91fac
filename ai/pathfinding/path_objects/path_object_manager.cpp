/*
 * Runs the path-object service: the constructor hooks the world's entity-added and entity-removed
 * callbacks, which forward each entity of the CPathObject kind to Register and Unregister. Objects
 * live in a fixed array sized at Init by MaxNbPathObjects; registering one binds it to each graph
 * that updates with path objects, and unregistering unlinks all its edges and closes the gap. The
 * segments of all objects are copied into one array on the first GetSegments call and returned
 * unchanged from then on.
 */
#include "ai/pathfinding/path_objects/path_object_manager.h"

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/config/config_number.h"
#include "ai/core/engine/engine.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/graph_entry.h"
#include "ai/graph/graph_manager.h"
#include "ai/pathfinding/path_objects/path_object.h"
#include "ai/pathfinding/path_objects/path_object_listeners.h"
#include "ai/pathfinding/path_objects/path_segment.h"

namespace Tavo {
namespace {

CGlobalService* CreatePathObjectManager() { return new CPathObjectManager(); }

const CGlobalServiceDescriptor gDescriptor("CPathObjectManager", CreatePathObjectManager);


}  // namespace

const CGlobalServiceDescriptor& CPathObjectManager::Descriptor() { return gDescriptor; }

const CGlobalServiceDescriptor* CPathObjectManager::GetClass() const { return &gDescriptor; }

CPathObjectManager::CPathObjectManager() {
    AddEntityAddedCallback(OnEntityAdded, this);
    AddEntityRemovedCallback(OnEntityRemoved, this);
}

CPathObjectManager::~CPathObjectManager() {
    RemoveEntityAddedCallback(OnEntityAdded, this);
    RemoveEntityRemovedCallback(OnEntityRemoved, this);
    AiFree(m_segments);
    AiFree(m_objects);
    ReleasePathObjectListeners();
}

bool CPathObjectManager::Init(CXmlNode* definition) {
    // Reset to the default first, so a capacity from an earlier Init does not carry over.
    m_capacity = kDefaultMaxNbPathObjects;
    m_graphs = GetWorldGraphManager();
    if (!ConfigureFromChildren(*this, definition)) return false;
    AiFree(m_objects);
    m_objects = nullptr;
    m_count = 0;
    // A capacity of 0 leaves the array null, so Register refuses every object.
    if (m_capacity == 0) return true;
    m_objects = AiAllocArray<CPathObject*>(static_cast<std::size_t>(m_capacity));
    return m_objects != nullptr;
}

bool CPathObjectManager::ReadParam(CXmlNode* node) {
    // Any other tag is reported as not handled.
    if (node == nullptr || !AsciiEqualNoCase(node->GetTag(), "MaxNbPathObjects") || node->GetValue() == nullptr) {
        return false;
    }
    const long value = ParseConfigInteger(node->GetValue());
    // A negative capacity is a broken configuration.
    if (value < 0) return false;
    m_capacity = static_cast<std::int32_t>(value);
    return true;
}

CPathObject* CPathObjectManager::GetObject(std::int32_t index) const {
    return index >= 0 && index < m_count ? m_objects[index] : nullptr;
}

void CPathObjectManager::BindToGraphs(CPathObject* object) const {
    const CNamedObjectList& list = m_graphs->GetList();
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        const auto* entry = static_cast<const CGraphEntry*>(list.GetEntry(i));
        if (entry->GetUpdateWithPathObjects()) object->BindGraph(entry->GetGraph());
    }
}

bool CPathObjectManager::Register(CPathObject* object) {
    if (object == nullptr || m_objects == nullptr || m_count >= m_capacity) return false;
    m_objects[m_count++] = object;
    // With a graph manager already known, only the new object needs binding.
    if (m_graphs != nullptr) {
        BindToGraphs(object);
        return true;
    }
    // Otherwise the manager is looked up again; once found, every object registered so far is
    // bound, since the earlier ones were never bound.
    m_graphs = GetWorldGraphManager();
    if (m_graphs == nullptr) return true;
    for (std::int32_t i = 0; i < m_count; ++i) BindToGraphs(m_objects[i]);
    return true;
}

void CPathObjectManager::Unregister(CPathObject* object) {
    for (std::int32_t i = 0; i < m_count; ++i) {
        if (m_objects[i] != object) continue;
        object->UnlinkAll();
        // Shifting keeps the order, so the indexes of later objects drop by one.
        for (std::int32_t j = i + 1; j < m_count; ++j) m_objects[j - 1] = m_objects[j];
        m_objects[--m_count] = nullptr;
        return;
    }
}

void CPathObjectManager::OnEntityAdded(CEntity* entity, void* data) {
    if (entity != nullptr && IsKindOf(entity->GetClass(), &CPathObject::Descriptor())) {
        // Register's result is dropped, so an object beyond the capacity is simply not managed.
        static_cast<CPathObjectManager*>(data)->Register(static_cast<CPathObject*>(entity));
    }
}

void CPathObjectManager::OnEntityRemoved(CEntity* entity, void* data) {
    if (entity != nullptr && IsKindOf(entity->GetClass(), &CPathObject::Descriptor())) {
        static_cast<CPathObjectManager*>(data)->Unregister(static_cast<CPathObject*>(entity));
    }
}

std::int32_t CPathObjectManager::GetSegments(const CPathSegment*& segments) {
    // Built only once: objects registered later, or segments that change later, are not reflected.
    if (!m_segmentsBuilt) {
        m_segmentsBuilt = true;
        std::int64_t total = 0;
        for (std::int32_t i = 0; i < m_count; ++i) {
            const std::int32_t n = m_objects[i]->GetSegmentCount();
            // The copy below applies the same test, so the array holds exactly total segments as
            // long as each object reports the same count both times.
            if (n > 0 && m_objects[i]->GetSegments() != nullptr) total += n;
        }
        // Summed in 64 bits; for a total of 0 or above INT32_MAX nothing is allocated, leaving a
        // null array and a count of 0, while objects with 3 and 0 segments give 3.
        if (total > 0 && total <= INT32_MAX) m_segments = AiAllocArray<CPathSegment>(static_cast<std::size_t>(total));
        if (m_segments != nullptr) {
            for (std::int32_t i = 0; i < m_count; ++i) {
                const std::int32_t n = m_objects[i]->GetSegmentCount();
                const CPathSegment* from = m_objects[i]->GetSegments();
                if (n <= 0 || from == nullptr) continue;
                for (std::int32_t s = 0; s < n; ++s) m_segments[m_segmentCount++] = from[s];
            }
        }
    }
    segments = m_segments;
    return m_segmentCount;
}

}  // namespace Tavo
