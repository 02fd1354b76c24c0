/*
 * Exercises the catalog tree on its own, without a database. A recording observer turns
 * notifications into short strings, so a test can compare the whole sequence of announced changes
 * with one list, order included. Two tests attach it to check structure and view state; the other
 * two check that the tree's text form can be written and read back. Strings are built inside the
 * callbacks, so the list stays usable after nodes are deleted.
 */
#include "catalog/catalog_tree.h"

#include <gtest/gtest.h>

namespace lodexa {
namespace {

using Lines = std::vector<std::string>;

class TRecorder : public ITreeObserver {
 public:
  Lines Calls;
  // A null node is the invisible root in insert, remove and move calls; a null selection would
  // also read as "top".
  std::string Name(TTreeNode* n) { return n ? n->Text() : "top"; }
  void BeginInsert(TTreeNode* p, size_t a, size_t b) override {
    Calls.push_back("ins " + Name(p) + " " + std::to_string(a) + "-" + std::to_string(b));
  }
  void BeginRemove(TTreeNode* p, size_t a, size_t b) override {
    Calls.push_back("rem " + Name(p) + " " + std::to_string(a) + "-" + std::to_string(b));
  }
  void BeginMove(TTreeNode* from, size_t row, TTreeNode* to, size_t toRow) override {
    Calls.push_back("mov " + Name(from) + " " + std::to_string(row) + " > " + Name(to) + " " + std::to_string(toRow));
  }
  void BeginReset() override { Calls.push_back("reset"); }
  void TextChanged(TTreeNode* n) override { Calls.push_back("text " + n->Text()); }
  void ExpandedChanged(TTreeNode* n) override { Calls.push_back(std::string(n->Expanded() ? "expand " : "collapse ") + n->Text()); }
  void SelectionChanged(TTreeNode* n) override { Calls.push_back("select " + Name(n)); }
  void BeginUpdate() override { Calls.push_back("begin"); }
  void EndUpdate() override { Calls.push_back("end"); }
};

TEST(CatalogTree, AddMoveDeleteKeepRowsAndCounts) {
  TCatalogTree t;
  TRecorder r;
  t.SetObserver(&r);
  TTreeNode* a = t.Add(nullptr, "[a]", TTreeNodeKind::Catalog);
  TTreeNode* b = t.Add(nullptr, "[b]", TTreeNodeKind::Catalog);
  TTreeNode* x = t.Add(a, "x", TTreeNodeKind::SearchPath);
  t.Add(x, "y", TTreeNodeKind::Folder);
  EXPECT_EQ(t.Count(), 4u);
  EXPECT_EQ(x->Level(), 1);
  EXPECT_EQ(x->Parent(), a);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_TRUE(a->IsCatalogNode());
  EXPECT_FALSE(x->IsCatalogNode());
  EXPECT_EQ(x->Child(0)->TopLevelNode(), a);
  EXPECT_EQ(a->ImageIndex(), kCatalogImage);
  EXPECT_EQ(x->ImageIndex(), kFolderImage);
  t.Move(b, nullptr, 0);
  EXPECT_EQ(t.TopLevel(0), b);
  EXPECT_EQ(b->Row(), 0u);
  EXPECT_EQ(a->Row(), 1u);
  // Row 5 is cut to 2, the number of top-level rows before b is taken out. The observer hears "top
  // 0 > top 2", though b ends up in row 1.
  t.Move(b, nullptr, 5);  // to the end
  EXPECT_EQ(t.TopLevel(1), b);
  t.Select(x->Child(0));
  // Deleting a takes x and y with it, so the count falls from 4 to 1. The observer hears one
  // removal for the whole subtree, and the selection of y is cleared without a select call.
  t.Delete(a);
  EXPECT_EQ(t.Count(), 1u);
  EXPECT_EQ(t.Selected(), nullptr);
  EXPECT_EQ(b->Row(), 0u);
  EXPECT_EQ(r.Calls, (Lines{"ins top 0-0", "ins top 1-1", "ins [a] 0-0", "ins x 0-0", "mov top 1 > top 0",
                            "mov top 0 > top 2", "select y", "rem top 0-0"}));
}

TEST(CatalogTree, LinesRoundTripWithOddTexts) {
  TCatalogTree t;
  TTreeNode* c = t.Add(nullptr, "[Music]", TTreeNodeKind::Catalog);
  TTreeNode* p = t.Add(c, "/media/x", TTreeNodeKind::SearchPath);
  t.Add(p, "tab\there", TTreeNodeKind::Folder);
  t.Add(p, "  spaced  ", TTreeNodeKind::Folder);
  t.Add(p, "line\nbreak|bar", TTreeNodeKind::Folder);
  t.Add(p, "[not a catalog]", TTreeNodeKind::Folder);
  // A line starting with > or [ can be read as a catalog node, so these two search paths test that
  // such texts keep their kind.
  t.Add(nullptr, ">arrow", TTreeNodeKind::SearchPath);
  t.Add(nullptr, "[bracket path", TTreeNodeKind::SearchPath);
  Lines lines = t.ToLines();
  EXPECT_EQ(lines[0], "[Music]");
  EXPECT_EQ(lines[1], "\t/media/x");
  for (const std::string& l : lines) {
    size_t tabs = 0;
    while (tabs < l.size() && l[tabs] == '\t') ++tabs;
    EXPECT_EQ(l.find_first_of("\t\r\n|", tabs), std::string::npos) << l;
    EXPECT_NE(l[l.size() - 1], ' ');
  }
  TCatalogTree back;
  EXPECT_EQ(back.AddFromLines(lines), 3u);
  EXPECT_EQ(back.ToLines(), lines);
  EXPECT_EQ(back.TopLevel(0)->Kind(), TTreeNodeKind::Catalog);
  EXPECT_EQ(back.TopLevel(1)->Text(), ">arrow");
  EXPECT_EQ(back.TopLevel(1)->Kind(), TTreeNodeKind::SearchPath);
  EXPECT_EQ(back.TopLevel(2)->Text(), "[bracket path");
  EXPECT_EQ(back.TopLevel(0)->Child(0)->Child(1)->Text(), "  spaced  ");
}

TEST(CatalogTree, FileFormOfCatalogNodesAndDepthJumps) {
  TCatalogTree t;
  // The leading > becomes brackets round the text and the second one is dropped. "deep" has three
  // tabs but follows a node at level 1, so it lands at level 2. The empty line adds no node.
  t.AddFromLines({">Mix >old", "\ta", "\t\t\tdeep", "b", ""});
  EXPECT_EQ(t.TopLevel(0)->Text(), "[Mix old]");
  EXPECT_EQ(t.TopLevel(0)->Kind(), TTreeNodeKind::Catalog);
  // A line deeper than its predecessor plus one hangs below the previous node.
  EXPECT_EQ(t.TopLevel(0)->Child(0)->Child(0)->Text(), "deep");
  EXPECT_EQ(t.TopLevel(1)->Text(), "b");
  EXPECT_EQ(t.Count(), 4u);
}

TEST(CatalogTree, ViewState) {
  TCatalogTree t;
  TRecorder r;
  t.SetObserver(&r);
  TTreeNode* a = t.Add(nullptr, "a", TTreeNodeKind::SearchPath);
  t.SetExpanded(a, true);
  // Repeating the state is no change, so just one expand call is recorded.
  t.SetExpanded(a, true);
  t.MakeVisible(a);
  EXPECT_EQ(t.ScrolledTo(), a);
  t.SetText(a, "b");
  t.Clear();
  EXPECT_EQ(t.ScrolledTo(), nullptr);
  EXPECT_EQ(r.Calls, (Lines{"ins top 0-0", "expand a", "text b", "reset"}));
}

}  // namespace
}  // namespace lodexa
