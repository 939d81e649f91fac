/*
 * Tests the fixed-capacity CPooledList: nodes take slots in insertion order, a freed slot is
 * reused, insertion can go before a given node, removal works at either end, and zero capacity is
 * always full. Items walks First and Next and collects the int each node points to, giving list
 * order. List order can differ from slot order.
 */
#include "ai/core/memory/pooled_list.h"

#include <vector>

#include "tests/ai/core/ai_test_fixture.h"

namespace Tavo {
namespace {

class PooledListTest : public AiMemoryTest {};

std::vector<int> Items(const CPooledList& list) {
    std::vector<int> items;
    for (auto p = list.First(); p != nullptr; p = CPooledList::Next(p)) {
        items.push_back(*static_cast<int*>(p->item));
    }
    return items;
}

// Three inserts fill slots 0, 1 and 2, and the fourth is refused. After b's node is removed and
// marked unused, d takes slot 1 while a and c keep theirs. d is still appended last, so list order
// is 1, 3, 4. A null node has slot -1, and NodeAt is null outside 0 to 2.
TEST_F(PooledListTest, CapacityThreeReusesTheFreedSlot) {
    int a = 1, b = 2, c = 3, d = 4;
    CPooledList list(3);
    auto na = list.Insert(&a), nb = list.Insert(&b), nc = list.Insert(&c);
    ASSERT_TRUE(na && nb && nc);
    EXPECT_EQ(list.Insert(&d), nullptr);
    EXPECT_EQ(list.GetCount(), 3u);
    const int slotA = list.SlotOf(na), slotB = list.SlotOf(nb), slotC = list.SlotOf(nc);
    EXPECT_EQ(slotA, 0); EXPECT_EQ(slotB, 1); EXPECT_EQ(slotC, 2);

    list.Remove(nb);
    EXPECT_FALSE(nb->inUse);
    auto nd = list.Insert(&d);
    EXPECT_EQ(list.SlotOf(nd), slotB);
    EXPECT_EQ(list.SlotOf(na), slotA);
    EXPECT_EQ(list.SlotOf(nc), slotC);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(list.SlotOf(nullptr), -1);
    EXPECT_EQ(list.NodeAt(3), nullptr);
    EXPECT_EQ(list.NodeAt(-1), nullptr);
    EXPECT_EQ(list.NodeAt(1), nd);
}

// A second Insert argument places the new node before that node, so a becomes First. Without it
// the node is appended. After a is removed, reinserting it puts it after 2.
TEST_F(PooledListTest, InsertBeforeAndRemoveAtEnds) {
    int a = 1, b = 2, c = 3;
    CPooledList list(4);
    auto nb = list.Insert(&b);
    auto na = list.Insert(&a, nb);
    EXPECT_EQ(list.First(), na);
    list.Insert(&c);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 2, 3}));
    list.Remove(na);
    EXPECT_EQ(Items(list), (std::vector<int>{2, 3}));
    list.Remove(list.Find(&c));
    EXPECT_EQ(Items(list), (std::vector<int>{2}));
    list.Insert(&a);
    EXPECT_EQ(Items(list), (std::vector<int>{2, 1}));
}

// With capacity 0 every insert is refused and the list stays empty.
TEST_F(PooledListTest, ZeroCapacityIsAlwaysFull) {
    int a = 0;
    CPooledList list(0);
    EXPECT_TRUE(list.IsFull());
    EXPECT_EQ(list.Insert(&a), nullptr);
    EXPECT_EQ(list.First(), nullptr);
}

}  // namespace
}  // namespace Tavo
