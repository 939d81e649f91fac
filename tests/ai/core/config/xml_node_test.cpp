/*
 * Tests CXmlNode, the tree the configuration reader fills. It covers lookups that ignore case,
 * growth of the child array, and deep copies, including copies taken from inside the target. It
 * also covers path conversion and FreeConfig. Trees are built with AddConfigChild(parent, name,
 * tag, value) and compared as text dumps. The fixture's memory counters show that FreeConfig gives
 * back every block.
 */
#include "ai/core/config/xml_node.h"

#include <string>

#include "tests/ai/core/ai_test_fixture.h"
#include "tests/support/aihost/config_dump.h"

namespace Tavo {
namespace {

class XmlNodeTest : public AiMemoryTest {};

TEST_F(XmlNodeTest, LookupsIgnoreCase) {
    CXmlNode root;
    // A null argument leaves that field unset, as the third child with no tag shows.
    AddConfigChild(&root, nullptr, "MaxEntity", "16");
    AddConfigChild(&root, "Guard", "Entity", nullptr);
    AddConfigChild(&root, nullptr, nullptr, nullptr);  // no tag at all
    EXPECT_STREQ(root.GetAttribute("maxentity"), "16");
    EXPECT_EQ(root.GetAttribute("Missing"), nullptr);
    EXPECT_EQ(root.FindNamedChild("ENTITY", "guard"), root.GetChild(1));
    EXPECT_EQ(root.FindNamedChild("Entity", nullptr), nullptr);  // even with unnamed children
    EXPECT_EQ(root.FindNamedChild(nullptr, "Guard"), nullptr);
    EXPECT_EQ(root.FindChild(nullptr), nullptr);
    // Indexes at or past the count return null, including the wrapped value of -1.
    EXPECT_EQ(root.GetChild(3), nullptr);
    EXPECT_EQ(root.GetChild(static_cast<std::uint32_t>(-1)), nullptr);
}

TEST_F(XmlNodeTest, NinthChildDoublesTheArray) {
    CXmlNode root;
    for (int i = 0; i < 8; ++i) AddConfigChild(&root, nullptr, std::to_string(i).c_str(), nullptr);
    // The array starts with room for 8 and doubles to 16 on the ninth child, keeping the children
    // in order.
    EXPECT_EQ(root.GetChildCapacity(), 8u);
    AddConfigChild(&root, nullptr, "8", nullptr);
    EXPECT_EQ(root.GetChildCapacity(), 16u);
    ASSERT_EQ(root.GetChildCount(), 9u);
    for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(root.GetChild(i)->GetTag(), std::to_string(i));
}

TEST_F(XmlNodeTest, CopiesAreDeepAndSelfCopyIsANoOp) {
    // The tree carries a raw-data reference so that copying it is checked too.
    CRawDataReference reference{0, 4};
    CXmlNode source;
    source.SetTag("Brain");
    source.SetName("Soldier");
    CXmlNode* agent = AddConfigChild(&source, "Go", "Agent", "Go");
    AddConfigChild(agent, nullptr, "Class", "CGotoAgent");
    source.AddChild()->SetRawDataReference(&reference);
    const std::string before = aihost::DumpTree(&source);

    // Copying a node onto itself returns true and leaves it unchanged.
    EXPECT_TRUE(source.CopyFrom(source));
    EXPECT_EQ(aihost::DumpTree(&source), before);

    CXmlNode copy(source);
    EXPECT_EQ(aihost::DumpTree(&copy), before);
    // Changing the source after the copy must not show in the copy.
    agent->SetValue("Changed");
    EXPECT_EQ(aihost::DumpTree(&copy), before);

    CXmlNode target;
    AddConfigChild(&target, nullptr, "Old", "x");
    // The target's old child Old must be gone after the copy.
    target.CopyFrom(copy);
    EXPECT_EQ(aihost::DumpTree(&target), before);
    target.DeleteChildren();
    EXPECT_EQ(target.GetChildCount(), 0u);
}

// Copies whose source lies inside the target: the result is the source as
// it stood before the copy began.
TEST_F(XmlNodeTest, CopiesFromInsideTheTargetUseTheSourceAsItWas) {
    CXmlNode root;
    root.SetTag("Root");
    CXmlNode* brain = AddConfigChild(&root, "B", "Brain", nullptr);
    AddConfigChild(brain, "Go", "Agent", "Go");
    AddConfigChild(&root, nullptr, "MaxEntity", "4");
    const std::string before = aihost::DumpTree(&root);
    const std::string brainBefore = aihost::DumpTree(brain);

    // A node appended with a copy of itself.
    ASSERT_NE(root.AddChildCopy(root), nullptr);
    ASSERT_EQ(root.GetChildCount(), 3u);
    EXPECT_EQ(aihost::DumpTree(root.GetChild(2)), before);

    // A node assigned from one of its own descendants.
    CXmlNode target;
    target.CopyFrom(root);
    const CXmlNode* deep = target.GetChild(2)->GetChild(0);  // the copied "Brain"
    // deep lives inside target, so the result must be the Brain subtree as it stood before the
    // copy began.
    EXPECT_TRUE(target.CopyFrom(*deep));
    EXPECT_EQ(aihost::DumpTree(&target), brainBefore);

    // A node appended with a copy of an ancestor.
    CXmlNode* agent = brain->GetChild(0);
    ASSERT_NE(agent->AddChildCopy(root), nullptr);
    // agent had no children; it gains one, a copy of root.
    EXPECT_EQ(agent->GetChildCount(), 1u);
    EXPECT_STREQ(agent->GetChild(0)->GetTag(), "Root");
}

TEST_F(XmlNodeTest, BackslashPaths) {
    char out[32];
    EXPECT_TRUE(ToBackslashPath("data/graphs/level0.gr", out));
    EXPECT_STREQ(out, "data\\graphs\\level0.gr");
    EXPECT_FALSE(ToBackslashPath(nullptr, out));
    EXPECT_FALSE(ToBackslashPath("a", nullptr));
}

TEST_F(XmlNodeTest, FreeConfigReleasesEverything) {
    const std::size_t live = aihost::Memory().liveBlocks;
    auto* tree = new CXmlNode();
    // Twenty children, each with one grandchild, all freed with the root.
    for (int i = 0; i < 20; ++i) AddConfigChild(AddConfigChild(tree, "n", "t", "v"), "a", "b", "c");
    FreeConfig(tree);
    // FreeConfig accepts null.
    FreeConfig(nullptr);
    EXPECT_EQ(aihost::Memory().liveBlocks, live);
}

}  // namespace
}  // namespace Tavo
