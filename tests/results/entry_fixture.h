// A small AllEntries built by hand for the results tests.
#pragma once

#include <string>
#include <vector>

#include "search/entries.h"

namespace lodexa::test {

struct EntrySpec {
  std::string Path;
  std::string Name;
  int64_t Size = 0;
  bool Directory = false;
  TDateTime Modified = 0;
  TDateTime Created = 0;
};

// Appends the entries in order (Index = position) and returns pointers to them.
inline std::vector<TFileEntryX*> AddEntries(TEntryStore& store, const std::vector<EntrySpec>& specs) {
  std::vector<TFileEntryX*> out;
  const std::string* lastPath = nullptr;
  std::string lastText;
  for (const EntrySpec& s : specs) {
    if (!lastPath || lastText != s.Path) {
      lastPath = store.InternPath(s.Path);
      lastText = s.Path;
    }
    out.push_back(&store.Append(s.Name, lastPath, s.Size, s.Modified, s.Created,
                                s.Directory ? kAttrDirectory : kAttrArchive));
  }
  return out;
}

inline std::vector<std::string> Names(const std::vector<TFileEntryX*>& entries) {
  std::vector<std::string> names;
  for (const TFileEntryX* e : entries) names.emplace_back(e->Filename());
  return names;
}

}  // namespace lodexa::test
