#include "results/folder_tree_ops.h"

#include <gtest/gtest.h>

namespace lodexa {
namespace {

// A run over two search paths as the catalog model records it: a folder and a list file.
class FolderTreeOps : public ::testing::Test {
 protected:
  void SetUp() override {
    db.PrepareRunCatalog({"/data/music", "/x/disk.snapshot"}, "", false);
    TVolumeRecord& music = *db.CurrentCatalog->Volumes[0];
    for (const char* d : {"/data/music", "/data/music/Rock", "/data/music/Rock/live", "/data/music/jazz"})
      music.AddDirectory(d);
    TVolumeRecord& snap = *db.CurrentCatalog->Volumes[1];
    for (const char* d : {"/mnt/old/rock", "/mnt/old/pop"}) snap.AddDirectory(d);
    db.CreateTreeViewNodes();
  }
  TTreeNode* Node(std::initializer_list<const char*> texts) {
    TTreeNode* n = nullptr;
    for (const char* t : texts) {
      size_t count = n ? n->ChildCount() : db.Tree.TopLevelCount();
      TTreeNode* next = nullptr;
      for (size_t i = 0; i < count; ++i) {
        TTreeNode* c = n ? n->Child(i) : db.Tree.TopLevel(i);
        if (c->Text() == t) next = c;
      }
      if (!next) return nullptr;
      n = next;
    }
    return n;
  }
  TEntryStore all;
  TCatalogDatabase db{all};
};

TEST_F(FolderTreeOps, FolderPathOfNode) {
  EXPECT_EQ(FolderPathOfNode(Node({"/data/music", "Rock", "live"})), "/data/music/Rock/live/");
  EXPECT_EQ(FolderPathOfNode(Node({"/data/music"})), "/data/music/");
  // Below a list file (not present here, so its node shows the whole path) the folders carry their
  // full paths; the "(file)" node is not part of them.
  EXPECT_EQ(FolderPathOfNode(Node({"(/x/disk.snapshot)", "/", "mnt", "old", "pop"})), "/mnt/old/pop/");
  EXPECT_EQ(FolderPathOfNode(Node({"(/x/disk.snapshot)"})), "");
  // Under a catalog node the "[name]" node is left out too.
  db.Tree.Clear();
  TTreeNode* cat = db.Tree.Add(nullptr, "[backup]", TTreeNodeKind::Catalog);
  TTreeNode* root = db.Tree.Add(cat, "/", TTreeNodeKind::SearchPath);
  TTreeNode* etc = db.Tree.Add(root, "etc", TTreeNodeKind::Folder);
  EXPECT_EQ(FolderPathOfNode(etc), "/etc/");
  EXPECT_EQ(FolderPathOfNode(cat), "");
}

TEST_F(FolderTreeOps, FindNextWalksInNodeOrder) {
  int64_t pos = -1;
  std::vector<std::string> found;
  for (TTreeNode* n = FindNextNode(db.Tree, -1, "ROCK", &pos); n;
       n = FindNextNode(db.Tree, pos, "rock", &pos))
    found.push_back(FolderPathOfNode(n));
  EXPECT_EQ(found, (std::vector<std::string>{"/data/music/Rock/", "/mnt/old/rock/"}));
  EXPECT_EQ(FindNextNode(db.Tree, pos, "rock", &pos), nullptr);
  EXPECT_EQ(FindNextNode(db.Tree, -1, "nothing", nullptr), nullptr);
}

TEST_F(FolderTreeOps, FolderFilterListsMatchingFoldersInOrder) {
  EXPECT_EQ(FilterFolderPaths(db, "ROCK"),
            (std::vector<std::string>{"/data/music/Rock", "/data/music/Rock/live", "/mnt/old/rock"}));
  EXPECT_EQ(FilterFolderPaths(db, "zzz"), std::vector<std::string>{});
}

}  // namespace
}  // namespace lodexa
