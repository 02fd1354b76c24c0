/*
 * Reads the folder tree and the catalog volumes without changing them. Both text searches lower
 * the filter once up front and then each candidate as it is compared, so ASCII case does not
 * matter.
 */
#include "results/folder_tree_ops.h"

#include <algorithm>

#include "base/text.h"

namespace lodexa {

// Collects texts while climbing the parent links, then joins them in reverse: "docs" under "/home"
// under a top-level "[Cat]" gives "/home/docs/".
std::string FolderPathOfNode(const TTreeNode* node) {
  std::vector<const std::string*> parts;
  for (const TTreeNode* n = node; n; n = n->Parent()) {
    const std::string& t = n->Text();
    if (StartsWith(t, "(")) break;
    // Deeper down, a text starting with "[" is an ordinary folder name and stays in the path.
    if (n->IsTopLevel() && StartsWith(t, "[")) break;
    parts.push_back(&t);
  }
  if (parts.empty()) return "";
  std::string path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += **it;
  }
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

TTreeNode* FindNextNode(const TCatalogTree& tree, int64_t after, std::string_view filter, int64_t* position) {
  std::string lowerFilter = LowerAscii(filter);
  TTreeNode* found = nullptr;
  int64_t i = -1;
  tree.ForEach([&](TTreeNode* n, int) {
    ++i;
    // The walk is not cut short: after a hit the remaining nodes are passed over, so the first
    // match stands. Without a match *position keeps its old value.
    if (found || i <= after) return;
    if (Contains(LowerAscii(n->Text()), lowerFilter)) {
      found = n;
      if (position) *position = i;
    }
  });
  return found;
}

std::vector<std::string> FilterFolderPaths(const TCatalogDatabase& db, std::string_view filter) {
  std::string lowerFilter = LowerAscii(filter);
  std::vector<std::string> out;
  for (const auto& c : db.Catalogs) {
    for (const auto& v : c->Volumes) {
      int32_t n = v->Count();
      for (int32_t i = 0; i < n; ++i) {
        const std::string& d = v->Directory(size_t(i));
        if (Contains(LowerAscii(d), lowerFilter)) out.push_back(d);
      }
    }
  }
  return out;
}

}  // namespace lodexa
