/*
 * Checks CNamedObjectList: capacity starts at 8 and doubles whenever an append finds the array
 * full, lookups ignore case but must match the whole name, names are cut to 127 characters, and a
 * refused growth leaves the list as it was. Entries own their objects, so CCounted counts
 * destructions to show what the list frees. The allocator's failAfter counter from AiMemoryTest
 * refuses allocations on demand. The last test fills a class family of its own to check the module
 * registration test.
 */
#include "ai/services/named_object_list.h"

#include <memory>
#include <string>
#include <vector>

#include "ai/core/classes/class_descriptor.h"
#include "ai/services/module_check.h"
#include "tests/ai/core/ai_test_fixture.h"

namespace Tavo {
namespace {

class NamedObjectListTest : public AiMemoryTest {};

// Counts its destructions.
class CCounted : public CBaseObject {
public:
    explicit CCounted(int& destroyed) : m_destroyed(destroyed) {}
    ~CCounted() override { ++m_destroyed; }

private:
    // A reference, so the counter must outlive the object; each test keeps it outside the list's
    // scope.
    int& m_destroyed;
};

TEST_F(NamedObjectListTest, FindIgnoresCaseAndKeepsInsertionOrderWhileGrowing) {
    int destroyed = 0;
    {
        CNamedObjectList list;
        EXPECT_EQ(list.GetCapacity(), 8u);
        EXPECT_EQ(list.Find("level0"), nullptr);
        std::vector<CBaseObject*> objects;
        for (int i = 0; i < 9; ++i) {
            objects.push_back(new CCounted(destroyed));
            const std::string name = "level" + std::to_string(i);
            ASSERT_TRUE(list.Append(new CNamedEntry(name.c_str(), objects.back())));
            // The ninth append (i == 8) finds all 8 slots taken, so that is where capacity first
            // goes to 16.
            EXPECT_EQ(list.GetCapacity(), i < 8 ? 8u : 16u);
        }
        EXPECT_EQ(list.GetCount(), 9u);
        for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(list.GetEntry(i)->GetObject(), objects[i]);
        EXPECT_EQ(list.GetEntry(9), nullptr);
        EXPECT_EQ(list.Find("LEVEL0"), objects[0]);
        EXPECT_EQ(list.Find("Level8"), objects[8]);
        EXPECT_EQ(list.Find(nullptr), nullptr);
        // "level" is a prefix of every stored name yet finds nothing, so Find compares whole names
        // only.
        EXPECT_EQ(list.Find("level"), nullptr);
    }
    EXPECT_EQ(destroyed, 9);  // the list destroys its entries and they their objects
}

TEST_F(NamedObjectListTest, CapacityDoublesEachTimeTheArrayIsFull) {
    int destroyed = 0;
    {
        CNamedObjectList list;
        for (std::uint32_t i = 0; i < 33; ++i) {
            const std::string name = "entry" + std::to_string(i);
            ASSERT_TRUE(list.Append(new CNamedEntry(name.c_str(), new CCounted(destroyed))));
            // i is the index just appended, so the count is i + 1: i = 8 gives count 9 and
            // capacity 16, and i = 32 gives count 33 and capacity 64.
            EXPECT_EQ(list.GetCapacity(), i < 8 ? 8u : i < 16 ? 16u : i < 32 ? 32u : 64u) << i;
        }
        EXPECT_EQ(list.Find("ENTRY32"), list.GetEntry(32)->GetObject());
    }
    EXPECT_EQ(destroyed, 33);
}

TEST_F(NamedObjectListTest, LongNamesAreCutTo127Characters) {
    CNamedObjectList list;
    const std::string name(200, 'n');
    auto* object = new CBaseObject();
    ASSERT_TRUE(list.Append(new CNamedEntry(name.c_str(), object)));
    EXPECT_EQ(std::string(list.GetEntry(0)->GetName()), name.substr(0, 127));
    // The full 200-character name no longer equals the stored 127-character one.
    EXPECT_EQ(list.Find(name.c_str()), nullptr);
    EXPECT_EQ(list.Find(name.substr(0, 127).c_str()), object);
}

TEST_F(NamedObjectListTest, AFailedGrowthKeepsTheListAndDestroysTheEntry) {
    int destroyed = 0;
    CNamedObjectList list;
    // Eight entries with no object fill the starting capacity exactly, so the next append has to
    // grow.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(list.Append(new CNamedEntry("x", nullptr)));
    auto* entry = new CNamedEntry("ninth", new CCounted(destroyed));
    // The next allocation, the growth, is the one refused.
    aihost::Memory().failAfter = aihost::Memory().allocations;
    EXPECT_FALSE(list.Append(entry));
    // Back to the largest size_t so later allocations succeed again.
    aihost::Memory().failAfter = static_cast<std::size_t>(-1);
    EXPECT_EQ(list.GetCount(), 8u);
    EXPECT_EQ(list.GetCapacity(), 8u);
    // Append destroys the entry it could not take, and the entry's object with it, so the caller
    // must not use entry after a false result.
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(list.Append(nullptr));
}

// A family of its own, filled up, for the registration check.
class CFullFamilyDescriptor : public TClassDescriptor<CFullFamilyDescriptor, int (*)()> {
public:
    explicit CFullFamilyDescriptor(const char* name) : TClassDescriptor(name, nullptr, nullptr, false, false) {}
};

TEST(ModuleCheck, AClassThatFoundItsRegistryFullFailsTheCheck) {
    static std::vector<std::unique_ptr<CFullFamilyDescriptor>> kept;
    for (int i = 0; i < CClassRegistry::kCapacity + 1; ++i) {
        kept.push_back(std::make_unique<CFullFamilyDescriptor>(("Full" + std::to_string(i)).c_str()));
    }
    // Index 255 still registered and index 256 not: the check reports the one descriptor that
    // found its family full.
    EXPECT_TRUE(AreAllRegistered({kept[0].get(), kept[255].get()}));
    EXPECT_FALSE(AreAllRegistered({kept[0].get(), kept[256].get()}));
    EXPECT_FALSE(AreAllRegistered({nullptr}));
    // The services' own classes still pass, because the filled family is separate from theirs.
    EXPECT_TRUE(CheckServicesRegistered());
}

}  // namespace
}  // namespace Tavo
