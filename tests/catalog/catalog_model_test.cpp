/*
 * Tests the catalog database model: search paths become volumes, the folders recorded in them
 * become tree nodes, and nodes are bound back to catalog records. Most tests play the part of a
 * search by hand, calling PrepareRunCatalog, then AddDirectory, then CreateTreeViewNodes, and
 * compare the tree as text with one tab for each level. The last test lets a real search fill the
 * model through its dispatcher. In the fixture, what the model reports goes through the
 * ShowMessage hook into a list, so a test can check both the exact texts and that nothing was
 * reported.
 */
#include "catalog/catalog_model.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace lodexa {
namespace {

using Lines = std::vector<std::string>;
using test::TempDir;

class ModelTest : public ::testing::Test {
 protected:
  TEntryStore store;
  // Members are built in the order they are declared, so the store must stay above the database
  // that is built on it.
  TCatalogDatabase db{store};
  Lines messages;
  void SetUp() override {
    db.ShowMessage = [this](const std::string& m) { messages.push_back(m); };
  }
};

TEST_F(ModelTest, PlainSearchOverAFolderAndACatalogFile) {
  TempDir dir;
  test::WriteFile(dir / "x.lodexa_catalog", "");
  // The third path has spaces around it, which are trimmed. It becomes a Kind 2 volume by its
  // name, as the test makes no such file.
  db.PrepareRunCatalog({"/a", dir / "x.lodexa_catalog", " /b.snapshot "}, "[filename]\r\n*\r\n", false);
  ASSERT_EQ(db.Catalogs.size(), 1u);
  TCatalogRecord& c = *db.Catalogs[0];
  EXPECT_TRUE(c.NewFlag);
  EXPECT_EQ(c.Node, nullptr);
  // Each line break is kept as "|||", which puts the whole search text on one line.
  EXPECT_EQ(c.SearchParameters, "[filename]|||*|||");
  ASSERT_EQ(c.Volumes.size(), 3u);
  EXPECT_EQ(c.Volumes[0]->Kind, 1);
  EXPECT_EQ(c.Volumes[1]->Kind, 2);
  EXPECT_EQ(c.Volumes[2]->Kind, 2);
  EXPECT_EQ(c.Volumes[2]->Root, "/b.snapshot");
  EXPECT_EQ(db.Tree.ToLines(), (Lines{"/a", "(x.lodexa_catalog)", "(/b.snapshot)"}));

  // Folders below a folder volume are relative to it; those of a catalog file are full paths.
  c.Volumes[0]->AddDirectory("/a");
  // The folders come out of order on purpose: n before its parent m, and n twice, with and without
  // the slash at the end. The repeat makes no second node.
  c.Volumes[0]->AddDirectory("/a/m/n/");
  c.Volumes[0]->AddDirectory("/a/m");
  c.Volumes[0]->AddDirectory("/a/m/n");
  c.Volumes[1]->AddDirectory("/music/rock");
  EXPECT_EQ(c.Volumes[0]->RelativeDirectory(0), "");
  EXPECT_EQ(c.Volumes[0]->RelativeDirectory(1), "m/n");
  EXPECT_EQ(c.Volumes[0]->Directory(1), "/a/m/n");
  EXPECT_EQ(c.Volumes[1]->RelativeDirectory(0), "/music/rock");
  EXPECT_EQ(db.CreateTreeViewNodes(), 5u);  // m (intermediate), n, / (intermediate), music, rock
  EXPECT_EQ(db.Tree.ToLines(), (Lines{"/a", "\tm", "\t\tn", "(x.lodexa_catalog)", "\t/", "\t\tmusic", "\t\t\trock",
                                      "(/b.snapshot)"}));
  // Four folders were recorded, the repeat included, so the last one built has index 3. The next
  // call goes on from index 4 and adds just o and p, which brings the 8 nodes to 10.
  EXPECT_EQ(c.Volumes[0]->LastBuilt, 3);
  // Incremental: only what came since.
  c.Volumes[0]->AddDirectory("/a/m/o");
  c.Volumes[0]->AddDirectory("/a/p");
  EXPECT_EQ(db.CreateTreeViewNodes(), 2u);
  EXPECT_EQ(db.Tree.Count(), 10u);
  EXPECT_TRUE(messages.empty());
}

TEST_F(ModelTest, AddingAndUpdatingCatalogs) {
  db.PrepareRunCatalog({"/a"}, "", false);
  // PrepareRunCatalog without adding gives the catalog no node of its own. One is put at position
  // 0, which pushes the path node to position 1, and the path node is then moved below it.
  db.Catalogs[0]->Node = db.Tree.Add(nullptr, "[first]", TTreeNodeKind::Catalog, 0);
  db.Tree.Move(db.Tree.TopLevel(1), db.Catalogs[0]->Node);
  // A new catalog: a "[new catalog]" node, selected, the search paths below it.
  db.PrepareRunCatalog({"/b"}, "p", true);
  ASSERT_EQ(db.Catalogs.size(), 2u);
  TCatalogRecord* added = db.CurrentCatalog;
  EXPECT_EQ(added->Node->Text(), "[new catalog]");
  EXPECT_EQ(db.Tree.Selected(), added->Node);
  EXPECT_EQ(added->Volumes[0]->Node->Parent(), added->Node);
  // Updating the first: its node stays, it is no longer new.
  db.UpdateTarget = db.Catalogs[0].get();
  // Set by hand so that the check below shows the update clearing it.
  db.Catalogs[0]->NewFlag = true;
  db.PrepareRunCatalog({"/c"}, "", true);
  EXPECT_EQ(db.CurrentCatalog, db.Catalogs[0].get());
  EXPECT_FALSE(db.CurrentCatalog->NewFlag);
  EXPECT_EQ(db.CurrentCatalog->Node->Text(), "[first]");
  EXPECT_EQ(db.Catalogs.size(), 2u);
  // Updating a catalog without a node.
  db.Catalogs[0]->Node = nullptr;
  db.PrepareRunCatalog({"/d"}, "", true);
  EXPECT_EQ(messages, (Lines{"unassigned root node while updating catalog"}));
  // Not adding: a fresh one-catalog result.
  db.UpdateTarget = nullptr;
  db.PrepareRunCatalog({"/e"}, "", false);
  EXPECT_EQ(db.Catalogs.size(), 1u);
  EXPECT_EQ(db.Tree.ToLines(), (Lines{"/e"}));
}

TEST_F(ModelTest, CatalogOfNodes) {
  db.PrepareRunCatalog({"/a"}, "", false);
  // The catalog has no node of its own here, only the node of its search path. This lookup still
  // finds the record from that node, while the next one gives null.
  EXPECT_EQ(db.GetCatalogFromTreeNode(db.Tree.TopLevel(0)), db.Catalogs[0].get());
  EXPECT_EQ(db.GetCatalogFromTreeView(db.Tree.TopLevel(0)), nullptr);
  TTreeNode* orphan = db.Tree.Add(nullptr, "[nobody]", TTreeNodeKind::Catalog);
  TTreeNode* below = db.Tree.Add(orphan, "x", TTreeNodeKind::Folder);
  EXPECT_EQ(db.GetCatalogFromTreeNode(below), nullptr);
  EXPECT_EQ(messages, (Lines{"Catalog not found for selected item"}));
}

TEST_F(ModelTest, FixAndBind) {
  // A line with ">" is a catalog. A path at the top level gets a "[catalog]" node of its own above
  // it, and its subtree moves along, so "sub" ends one level deeper.
  db.Tree.AddFromLines({">one", "\t/a", "/loose", "\tsub", ">two", "/loose2"});
  db.FixTreeCatalogs();
  EXPECT_EQ(db.Tree.ToLines(),
            (Lines{"[one]", "\t/a", "[catalog]", "\t/loose", "\t\tsub", "[two]", "[catalog]", "\t/loose2"}));
  db.Catalogs.push_back(std::make_unique<TCatalogRecord>());
  db.Catalogs.push_back(std::make_unique<TCatalogRecord>());
  // Binds in tree order: two records take the first two of the four catalog nodes, and the two
  // nodes left over cause no message.
  db.CreateTreeNodesToCatalogsAssociations();
  EXPECT_EQ(db.Catalogs[0]->Node->Text(), "[one]");
  EXPECT_EQ(db.Catalogs[1]->Node->Text(), "[catalog]");
  EXPECT_TRUE(messages.empty());
  // More catalogs than nodes.
  db.Tree.Clear();
  // The tree now has no catalog node, so both records are reported, each by its index from 0.
  db.Tree.Add(nullptr, "/plain", TTreeNodeKind::SearchPath);
  db.CreateTreeNodesToCatalogsAssociations();
  EXPECT_EQ(messages, (Lines{"Invalid node for catalog id 0", "Invalid node for catalog id 1"}));
  messages.clear();
  // One catalog and a plain first node: bound to no node, the tree left as it is.
  db.Catalogs.pop_back();
  db.FixTreeCatalogs();
  db.CreateTreeNodesToCatalogsAssociations();
  EXPECT_EQ(db.Catalogs[0]->Node, nullptr);
  EXPECT_EQ(db.Tree.ToLines(), (Lines{"/plain"}));
  db.Tree.Clear();
  db.CreateTreeNodesToCatalogsAssociations();
  EXPECT_EQ(messages, (Lines{"missing treeview Items"}));
  db.Catalogs.clear();
  db.Tree.Add(nullptr, "x", TTreeNodeKind::SearchPath);
  db.CreateTreeNodesToCatalogsAssociations();
  // Only the last message is compared, because the one about missing items is still in the list.
  EXPECT_EQ(messages.back(), "extra treeview Items found");
}

TEST_F(ModelTest, RepairOutOfRangeAndExpand) {
  // There are no catalogs yet, so even index 0 is out of range.
  EXPECT_FALSE(db.BuildSingleCatalogFrom_Memory(0));
  EXPECT_EQ(messages, (Lines{"Cannot repair catalog"}));
  db.PrepareRunCatalog({"/a"}, "", false);
  db.Catalogs[0]->Node = db.Tree.Add(nullptr, "[c]", TTreeNodeKind::Catalog, 0);
  db.Tree.Move(db.Tree.TopLevel(1), db.Catalogs[0]->Node);
  db.Catalogs[0]->Volumes[0]->AddDirectory("/a/x/y");
  db.CreateTreeViewNodes();
  db.ExpandLastCatalogNodes();
  TTreeNode* volume = db.Catalogs[0]->Volumes[0]->Node;
  EXPECT_TRUE(volume->Expanded());
  EXPECT_FALSE(volume->Child(0)->Expanded());  // a new catalog: only the volume nodes
  EXPECT_TRUE(db.Catalogs[0]->Node->Expanded());
  EXPECT_EQ(db.Tree.Selected(), db.Catalogs[0]->Node);
  EXPECT_EQ(db.Tree.ScrolledTo(), db.Catalogs[0]->Node);
  // Once the catalog is no longer new, expanding goes on below the volume and opens the folder x
  // too.
  db.Catalogs[0]->NewFlag = false;
  db.ExpandLastCatalogNodes();
  EXPECT_TRUE(volume->Child(0)->Expanded());
}

TEST_F(ModelTest, InvalidateAndChanges) {
  db.PrepareRunCatalog({"/a"}, "", false);
  db.CurrentCatalog->FirstIndex = 0;
  store.Append("x", store.InternPath("/a"), 1, 1, 1, 32);
  store.Append("y", store.InternPath("/a"), 1, 1, 1, 32);
  db.CurrentCatalog->LastIndex = 1;
  // First and last index are inclusive, so 0 to 1 covers both entries. The entries stay in the
  // store, marked as removed and with empty texts, so the indexes keep their meaning and
  // CatalogOfEntry still finds the catalog for entry 1.
  db.InvalidateCatalogFiles(*db.CurrentCatalog);
  EXPECT_EQ(store[0].GetAux(), kAuxRemoved);
  EXPECT_EQ(store[1].Filename(), "");
  EXPECT_EQ(store[1].Path(), "");
  // Invalidating does not mark the database as modified; AddDatabaseChange does that and sets the
  // time of the update.
  EXPECT_FALSE(db.DatabaseModified);
  db.AddDatabaseChange("did it");
  EXPECT_TRUE(db.DatabaseModified);
  EXPECT_GT(db.DatabaseUpdated, 0);
  EXPECT_EQ(db.CatalogOfEntry(1), db.CurrentCatalog);
  EXPECT_EQ(db.CatalogOfEntry(2), nullptr);
}

// Below /media and /run/media the volume is two names deep, or one if there is no second; below
// /mnt it is one. With a list of mount points the longest one that contains the path wins: for
// /home/me/x that is /home, as /home/me/deep does not contain it. A result that is a folder ends
// in a slash.
TEST(GetVolumeFromFN, LinuxVolumes) {
  EXPECT_EQ(GetVolumeFromFN("/media/me/DISK/music/a.mp3"), "/media/me/DISK/");
  EXPECT_EQ(GetVolumeFromFN("/media/me/DISK"), "/media/me/DISK/");
  EXPECT_EQ(GetVolumeFromFN("/media/DISK"), "/media/DISK/");
  EXPECT_EQ(GetVolumeFromFN("/run/media/me/USB/x"), "/run/media/me/USB/");
  EXPECT_EQ(GetVolumeFromFN("/mnt/backup/x/y"), "/mnt/backup/");
  EXPECT_EQ(GetVolumeFromFN("/home/me/x", {"/", "/home", "/home/me/deep"}), "/home/");
  EXPECT_EQ(GetVolumeFromFN("/home", {"/home"}), "/home/");
  EXPECT_EQ(GetVolumeFromFN("/usr/bin/ls"), "/");
  EXPECT_EQ(GetVolumeFromFN("/"), "/");
  EXPECT_EQ(GetVolumeFromFN("ab"), "ab");
  EXPECT_EQ(GetVolumeFromFN("relative/path"), "");
}

TEST(CatalogRunDispatcher, AWalkRecordsFoldersAndRanges) {
  TempDir dir;
  test::WriteFile(dir / "t/a.txt", "x");
  test::WriteFile(dir / "t/s/b.txt", "x");
  test::WriteFile(dir / "u/c.txt", "x");
  TRunState state;
  // The database works on the store that the search appends to, so the positions noted in volumes
  // and catalogs are indexes into AllEntries.
  TCatalogDatabase db(state.AllEntries);
  TCatalogRunDispatcher d(db, state);
  d.SearchParametersText = "[filename]\r\n*.txt\r\n";
  TThreadSearch w(state, &d);
  w.Criteria.IncludeText = "*.txt";
  w.PathsText = dir / "t;" + dir / "u;" + dir / "none";
  // One thread keeps the order of the entries fixed: the two files under t get 0 and 1, the one
  // under u gets 2.
  w.Threads = 1;
  w.Run();
  ASSERT_NE(db.CurrentCatalog, nullptr);
  TCatalogRecord& c = *db.CurrentCatalog;
  EXPECT_EQ(c.First(), 0);
  EXPECT_EQ(c.Last(), 2);
  ASSERT_EQ(c.Volumes.size(), 3u);
  // The paths are searched in sorted order.
  EXPECT_EQ(c.Volumes[0]->Root, dir / "none");
  EXPECT_EQ(c.Volumes[0]->LastEntry, -1);  // skipped: no positions noted
  // Two folders were recorded, t itself and t/s.
  EXPECT_EQ(c.Volumes[1]->Count(), 2);
  EXPECT_EQ(c.Volumes[1]->FirstEntry, 0);
  EXPECT_EQ(c.Volumes[1]->LastEntry, 1);
  EXPECT_EQ(c.Volumes[2]->FirstEntry, 2);
  EXPECT_EQ(c.Volumes[2]->LastEntry, 2);
  db.CreateTreeViewNodes();
  EXPECT_EQ(db.Tree.ToLines(), (Lines{dir / "none", dir / "t", "\ts", dir / "u"}));
}

}  // namespace
}  // namespace lodexa
