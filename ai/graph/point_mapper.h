// The world service that relates the points of several graphs (its
// containers): for every point of one container and every other container,
// the nearest point of that container within a height window that can be
// seen from it. The table is built once from "Container" children or read
// from a "Halvern Point mapping data" block; afterwards only the names, the
// point counts and the table are kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/core/brains/service.h"

namespace Tavo {

class CGraphWrapper;
class CVec3;
class CVertexTarget;
class IBlockInput;
class IBlockOutput;

class CPointMapper : public CGlobalService {
public:
    static constexpr std::uint16_t kNoPoint = 0xFFFF;
    // Names and the converted output path live in buffers of this size.
    static constexpr std::size_t kNameBuffer = 1024;

    CPointMapper() = default;
    ~CPointMapper() override;
    CPointMapper(const CPointMapper&) = delete;
    CPointMapper& operator=(const CPointMapper&) = delete;

    bool Init(CXmlNode* node) override;
    // Init reads its own node.
    bool ReadParam(CXmlNode*) override { return false; }
    void UpdateComponent() override {}
    void Update() override {}
    const CGlobalServiceDescriptor* GetClass() const override;

    // First container whose name equals `name` ignoring case; false (index
    // = container count) when none does.
    virtual bool FindContainer(const char* name, std::uint16_t& index) const;
    // The target's point seen in `container`; false without a vertex
    // reference, outside the table or when no point qualifies.
    virtual bool MapPoint(const CVertexTarget& target, std::uint16_t container, std::uint16_t& point) const;
    virtual bool Build(CXmlNode* node);
    // While building: the nearest visible point of container `target`
    // within the height window, kNoPoint when none.
    virtual std::uint16_t FindNearestPoint(std::uint16_t source, std::uint16_t target, const CVec3& point) const;
    // A "RawData" node's block, checked against the world's graphs.
    virtual bool ReadRawData(CXmlNode* node);
    virtual bool WriteFile(const char* path) const;

    // The block itself; false (and nothing kept) for a broken block.
    bool ReadBlock(IBlockInput& in);
    // True when every container names a graph of the world with as many
    // points as the table holds for it (an empty table always matches).
    bool MatchesWorldGraphs() const;
    bool WriteBlock(IBlockOutput& out) const;
    void Clear();

    float GetMaxDeltaUp() const { return m_maxDeltaUp; }
    void SetMaxDeltaUp(float value) { m_maxDeltaUp = value; }
    std::uint16_t GetContainerCount() const { return m_count; }
    std::uint16_t GetPointCount(std::uint16_t container) const;
    const char* GetContainerName(std::uint16_t container) const;
    // Entry for point `point` of container i mapped into container j;
    // kNoPoint outside the table and on the diagonal.
    std::uint16_t GetEntry(std::uint16_t i, std::uint16_t j, std::uint16_t point) const;

    static const CGlobalServiceDescriptor& Descriptor();

private:
    // Names, counts and the row arrays of n containers, all empty.
    bool Allocate(std::uint16_t n);
    bool MakeContainers(CXmlNode* node, CGraphWrapper** containers);

    float m_maxDeltaUp = 0.0f;
    std::uint16_t m_count = 0;
    std::uint16_t* m_pointCounts = nullptr;
    char** m_names = nullptr;
    std::uint16_t*** m_map = nullptr;  // [i][j] -> count(i) entries; null on the diagonal
    CGraphWrapper** m_containers = nullptr;  // only while building
    // The last read stopped because memory was refused, not because the
    // block was bad.
    bool m_readOutOfMemory = false;
};

}  // namespace Tavo
