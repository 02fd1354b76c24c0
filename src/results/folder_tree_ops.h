// What the results list does with the folder tree: the folder path of a node, finding the next
// node by text, and the folder filter list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_model.h"

namespace lodexa {

// The folder a node stands for: the node texts from the node up, joined with "/" (no doubled
// separator after a part that ends with one), stopping before a top-level "[catalog]" node or a
// "(file)" node; ends with "/". "" when nothing is left (a catalog or list-file node itself).
std::string FolderPathOfNode(const TTreeNode* node);

// The node after position `after` in pre-order (-1: from the start) whose lower-case text contains
// the lower-case filter; null when none. *position receives its pre-order position.
TTreeNode* FindNextNode(const TCatalogTree& tree, int64_t after, std::string_view filter, int64_t* position);

// Every folder path of every volume of every catalog whose lower-case form contains the lower-case
// filter, in catalog, volume and folder order.
std::vector<std::string> FilterFolderPaths(const TCatalogDatabase& db, std::string_view filter);

}  // namespace lodexa
