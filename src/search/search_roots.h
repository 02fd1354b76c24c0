// Search roots: the folders a disk search starts from. Each is made absolute and lexically normal
// before the covered-folder test, which compares bytes exactly (a Linux file system tells "Pod"
// from "pod"); the run's order of the roots is computed in n log n.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

class TMountTable;

// The current folder, or "/" when it cannot be read.
std::string CurrentWorkingDirectory();

// "/a//b/./c/../d/" gives "/a/b/d": empty and "." components dropped, ".." takes back the one
// before it (at the root it stays at the root), no trailing "/" except the root itself. A relative
// path is first joined to `workingDirectory`. Purely textual: no link is resolved.
std::string LexicallyNormalPath(std::string_view path, std::string_view workingDirectory);

// One item of the directory field as the disk search takes it. An exclusion ("-TEXT") keeps its
// text, normalised when it is an absolute path. A relative item becomes absolute, except a bare
// name that is no folder of `workingDirectory` (a catalog or snapshot file that the run looks up
// in the snapshots directory). A drive alias ("/media/disk1/$") is normalised like a path.
std::string NormaliseSearchItem(std::string_view item, std::string_view workingDirectory);

// The directory field of a disk search: every item normalised (NormaliseSearchItem), sorted
// case-insensitively by the locale, exact duplicates and covered folders dropped, joined with the
// field's separator. A folder is covered by another item when that item is one of its ancestors
// (or the folder itself, earlier in the list) compared byte for byte, and no mount that the walk
// leaves out (network, FUSE, removable; TMountTable) lies between the two: such a mount given as a
// root of its own is searched. A text that names one existing folder is that one folder.
std::string NormaliseSearchRoots(std::string_view text, std::string_view workingDirectory,
                                 const TMountTable& mounts);
// The same from the current folder with this system's mount table.
std::string NormaliseSearchRoots(std::string_view text);

// Orders the run's search paths: ascending by CompareDirectories101_with_CompareText of their sort
// keys (a catalog or snapshot file sorts as "[" + its file name + "]"); paths whose keys compare
// equal end up in the reverse of their given order.
void SortSearchPaths(std::vector<std::string>& paths);

}  // namespace lodexa
