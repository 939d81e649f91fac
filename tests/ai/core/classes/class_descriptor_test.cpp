/*
 * Tests the class registry that each descriptor family keeps. It covers the cap of 256 classes,
 * replacement by same name, case-sensitive lookup, name truncation, parent chains and flag bits
 * handed out by doubling. Each test uses its own TTestFamilyDescriptor instantiation, so
 * registrations stay apart although all tests share one process. Descriptors are made with new and
 * passed to Keep, which holds them for the rest of the process, because the registry keeps
 * pointers to them.
 */
#include "ai/core/classes/class_descriptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Tavo {
namespace {

// Families of their own, one per test, so that filling one touches neither
// the engine's families nor another test's (the tests also run in one
// process).
template <int Tag>
class TTestFamilyDescriptor : public TClassDescriptor<TTestFamilyDescriptor<Tag>, int (*)()> {
    using Base = TClassDescriptor<TTestFamilyDescriptor<Tag>, int (*)()>;

public:
    // Passes everything straight to the base; only the flag test sets allot and addToDefault.
    TTestFamilyDescriptor(const char* name, typename Base::Creator creator,
                          const TTestFamilyDescriptor* parent = nullptr, bool allot = false,
                          bool addToDefault = false)
        : Base(name, creator, parent, allot, addToDefault) {}
};

// Descriptors live as long as the registry that points at them.
template <class Descriptor>
Descriptor& Keep(Descriptor* d) {
    // One function-local vector per Descriptor type, never cleared, so each kept descriptor
    // outlives every test.
    static std::vector<std::unique_ptr<Descriptor>> kept;
    kept.emplace_back(d);
    return *d;
}

int MakeOne() { return 1; }
int MakeTwo() { return 2; }

TEST(ClassRegistry, TheTwoHundredFiftySeventhIsRefusedAndInvisible) {
    using CTestFamilyDescriptor = TTestFamilyDescriptor<0>;
    std::vector<CTestFamilyDescriptor*> all;
    // Indices 0 to 255 fill the registry. The 257th descriptor gets -1, is not registered and
    // cannot be found by name, yet it keeps its creator, and the count stays at 256.
    for (int i = 0; i < 257; ++i) {
        const std::string name = "Class" + std::to_string(i);
        all.push_back(&Keep(new CTestFamilyDescriptor(name.c_str(), MakeOne)));
    }
    EXPECT_EQ(all[0]->GetIndex(), 0);
    EXPECT_EQ(all[255]->GetIndex(), 255);
    EXPECT_EQ(all[256]->GetIndex(), -1);
    EXPECT_FALSE(IsRegistered(all[256]));
    EXPECT_EQ(all[256]->GetCreator(), &MakeOne);  // keeps its creator
    EXPECT_EQ(CTestFamilyDescriptor::Find("Class256"), nullptr);
    EXPECT_EQ(CTestFamilyDescriptor::Find("Class255"), all[255]);
    EXPECT_EQ(CTestFamilyDescriptor::GetCount(), 256);

    // A same-name registration still replaces in a full registry.
    auto& again = Keep(new CTestFamilyDescriptor("Class7", MakeTwo));
    // The replacement takes over slot 7, so it needs no free slot.
    EXPECT_EQ(again.GetIndex(), 7);
    EXPECT_EQ(CTestFamilyDescriptor::Find("Class7"), &again);
}

TEST(ClassRegistry, SameNameReplacesCaseDiffers) {
    using CTestFamilyDescriptor = TTestFamilyDescriptor<1>;
    auto& first = Keep(new CTestFamilyDescriptor("Walker", MakeOne));
    const int count = CTestFamilyDescriptor::GetCount();
    // The second Walker takes the first one's index without raising the count. Find then yields
    // the new creator, which returns 2.
    auto& second = Keep(new CTestFamilyDescriptor("Walker", MakeTwo));
    EXPECT_EQ(second.GetIndex(), first.GetIndex());
    EXPECT_EQ(CTestFamilyDescriptor::GetCount(), count);
    EXPECT_EQ(CTestFamilyDescriptor::Find("Walker")->GetCreator()(), 2);

    // Names are compared with case: "walker" gets its own slot, while "WALKER" and null find
    // nothing.
    auto& lower = Keep(new CTestFamilyDescriptor("walker", MakeOne));
    EXPECT_NE(lower.GetIndex(), second.GetIndex());
    EXPECT_EQ(CTestFamilyDescriptor::Find("walker"), &lower);
    EXPECT_EQ(CTestFamilyDescriptor::Find("WALKER"), nullptr);
    EXPECT_EQ(CTestFamilyDescriptor::Find(nullptr), nullptr);
}

TEST(ClassRegistry, LongNamesAreCutAt255) {
    using CTestFamilyDescriptor = TTestFamilyDescriptor<2>;
    // A 300-character name is stored as its first 255 characters.
    const std::string longName(300, 'n');
    auto& d = Keep(new CTestFamilyDescriptor(longName.c_str(), MakeOne));
    EXPECT_EQ(std::string(d.GetName()), longName.substr(0, 255));
}

TEST(ClassRegistry, ParentChainDecidesKinship) {
    using CTestFamilyDescriptor = TTestFamilyDescriptor<3>;
    auto& base = Keep(new CTestFamilyDescriptor("Base", nullptr));
    auto& middle = Keep(new CTestFamilyDescriptor("Middle", MakeOne, &base));
    auto& leaf = Keep(new CTestFamilyDescriptor("Leaf", MakeOne, &middle));
    auto& other = Keep(new CTestFamilyDescriptor("Other", MakeOne));
    // IsKindOf walks the parent chain. A leaf is a kind of its grandparent and of itself, but not
    // the reverse; an unrelated class and null are never matched.
    EXPECT_TRUE(IsKindOf(&leaf, &base));
    EXPECT_TRUE(IsKindOf(&leaf, &leaf));
    EXPECT_FALSE(IsKindOf(&base, &leaf));
    EXPECT_FALSE(IsKindOf(&other, &base));
    EXPECT_FALSE(IsKindOf(&leaf, nullptr));
    EXPECT_EQ(leaf.GetParent(), &middle);
}

// The bits follow whatever the engine's own classes took at start-up.
TEST(ClassFlagBits, DoubleUpToBit31ThenRunOut) {
    using CTestFamilyDescriptor = TTestFamilyDescriptor<4>;
    const std::uint32_t maskBefore = GetDefaultClassFlags();
    // Bit 1 is already in the default mask before these classes register.
    EXPECT_EQ(maskBefore & 1u, 1u);
    auto& a = Keep(new CTestFamilyDescriptor("FlagA", MakeOne, nullptr, true, true));
    auto& b = Keep(new CTestFamilyDescriptor("FlagB", MakeOne, nullptr, true, false));
    auto& c = Keep(new CTestFamilyDescriptor("FlagC", MakeOne, nullptr, true, true));
    auto& none = Keep(new CTestFamilyDescriptor("NoFlag", MakeOne, nullptr, false, true));
    // Each allotting class takes the next doubled bit, and a class that does not allot gets 0.
    // Only a and c, which pass addToDefault, join the default mask.
    EXPECT_GE(a.GetFlagBit(), 2u);
    EXPECT_EQ(b.GetFlagBit(), a.GetFlagBit() * 2);
    EXPECT_EQ(c.GetFlagBit(), b.GetFlagBit() * 2);
    EXPECT_EQ(none.GetFlagBit(), 0u);
    EXPECT_EQ(GetDefaultClassFlags(), maskBefore | a.GetFlagBit() | c.GetFlagBit());

    // Bits are allotted directly until 0x80000000 has been handed out. After that, allotting
    // returns 0, and a late allotting class gets no bit and leaves the mask unchanged.
    std::uint32_t last = c.GetFlagBit();
    while (last != 0x80000000u) {
        const std::uint32_t next = AllotClassFlagBit();
        ASSERT_EQ(next, last * 2);
        last = next;
    }
    EXPECT_EQ(AllotClassFlagBit(), 0u);
    auto& late = Keep(new CTestFamilyDescriptor("FlagLate", MakeOne, nullptr, true, true));
    EXPECT_EQ(late.GetFlagBit(), 0u);
    EXPECT_EQ(GetDefaultClassFlags(), maskBefore | a.GetFlagBit() | c.GetFlagBit());
}

}  // namespace
}  // namespace Tavo
