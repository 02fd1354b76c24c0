/*
 * Turns the text of the directory field into the list of roots and puts search paths in order.
 * NormaliseSearchRoots splits the text, makes each item absolute through NormaliseSearchItem and
 * LexicallyNormalPath, sorts them, and drops those that IsCovered finds below another item.
 * SortSearchPaths is separate: it compares prepared keys, one path component at a time. Apart from
 * the folder and mount lookups, paths are handled as text.
 */
#include "search/search_roots.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <unordered_set>

#include "base/text.h"
#include "platform/collation.h"
#include "platform/drives.h"
#include "search/criteria.h"

namespace lodexa {

std::string CurrentWorkingDirectory() {
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  // On Linux the result can be a text that does not begin with "/" when the folder lies outside
  // the process's root; that is treated like a failure.
  return cwd && cwd.get()[0] == '/' ? std::string(cwd.get()) : std::string("/");
}

std::string LexicallyNormalPath(std::string_view path, std::string_view workingDirectory) {
  std::string full;
  if (path.empty() || path[0] != '/') {
    full.reserve(workingDirectory.size() + 1 + path.size());
    full = workingDirectory.empty() || workingDirectory[0] != '/' ? "/" : std::string(workingDirectory);
    full.push_back('/');
  }
  full.append(path);

  // Start offsets of the components kept so far in `out`, to take one back for "..".
  std::string out;
  out.reserve(full.size());
  std::vector<size_t> starts;
  size_t pos = 0;
  while (pos < full.size()) {
    size_t end = full.find('/', pos);
    if (end == std::string::npos) end = full.size();
    const std::string_view part(full.data() + pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!starts.empty()) {
        // The offset is that of the component's "/": for "/a/b/.." the starts are 0 and 2, and
        // cutting at 2 leaves "/a".
        out.resize(starts.back());
        starts.pop_back();
      }
      continue;
    }
    starts.push_back(out.size());
    out.push_back('/');
    out.append(part);
  }
  return out.empty() ? std::string("/") : out;
}

std::string NormaliseSearchItem(std::string_view item, std::string_view workingDirectory) {
  const std::string t = Trim(item);
  if (t.empty()) return t;
  if (t[0] == '-') {
    // An exclusion is a text that folder paths are searched for; only an absolute one is a path.
    const std::string_view rest = std::string_view(t).substr(1);
    if (rest.empty() || rest[0] != '/') return t;
    std::string out(1, '-');
    out += LexicallyNormalPath(rest, workingDirectory);
    return out;
  }
  if (t[0] == '/') return LexicallyNormalPath(t, workingDirectory);
  const std::string absolute = LexicallyNormalPath(t, workingDirectory);
  // The disk is asked only about bare names; an item with a "/" in it becomes absolute whether or
  // not the folder exists.
  if (t.find('/') == std::string::npos && !IsExistingDirectory(absolute)) return t;
  return absolute;
}

namespace {

bool IsLeftOutMount(const TMountTable& mounts, const std::string& folder) {
  const TMountInfo* m = mounts.At(folder);
  return m && MountActionBelowRoot(*m) != TMountAction::Enter;
}

// `item` ends with "/". True when one of its ancestors (as an item with its trailing "/") is in
// `all` and no left-out mount lies between the two.
bool IsCovered(const std::string& item, const std::unordered_set<std::string>& all, const TMountTable& mounts) {
  const size_t last = item.size() - 1;
  if (last == 0) return false;  // the root "/" has no ancestor
  // Exclusions begin with "-" and are no paths, so mounts play no part for them; they are still
  // dropped below a shorter exclusion.
  const bool path = item[0] == '/' && !mounts.Empty();
  if (path && IsLeftOutMount(mounts, item.substr(0, last))) return false;
  // Visits the ancestors from the nearest up: "/a/b/c/" tries "/a/b/", "/a/" and "/". The step at
  // 0 is explicit because p - 1 would wrap around.
  for (size_t p = item.rfind('/', last - 1); p != std::string::npos; p = p == 0 ? std::string::npos : item.rfind('/', p - 1)) {
    // The list is asked before the mount test, so a listed root that is itself a left-out mount
    // still covers what lies below it.
    if (all.count(item.substr(0, p + 1))) return true;
    if (path && p > 0 && IsLeftOutMount(mounts, item.substr(0, p))) return false;
  }
  return false;
}

}  // namespace

std::string NormaliseSearchRoots(std::string_view text, std::string_view workingDirectory,
                                 const TMountTable& mounts) {
  const std::string t = Trim(text);
  if (t.empty()) return t;
  // One folder whose name holds a separator.
  if (t[0] != '-' && IsExistingDirectory(LexicallyNormalPath(t, workingDirectory)))
    return NormaliseSearchItem(t, workingDirectory);

  // With a "|" in the text, ";" is an ordinary character: "/a;b|/c" is two items.
  const std::string sep = Contains(t, "|") ? "|" : ";";
  std::vector<std::string> items;
  for (const std::string& raw : SplitX(t, sep)) {
    std::string item = NormaliseSearchItem(raw, workingDirectory);
    if (!item.empty()) items.push_back(ForceTrailingDelim(item));
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const std::string& a, const std::string& b) { return CompareStringCI_101(a, b) < 0; });

  // Coverage is tested against the full set, not just the items kept so far, because the locale's
  // order does not promise that an ancestor comes before its subfolders. An ancestor that is
  // dropped itself does no harm: whatever covers it covers the item as well.
  const std::unordered_set<std::string> all(items.begin(), items.end());
  std::unordered_set<std::string> kept;
  std::string out;
  for (const std::string& item : items) {
    if (kept.count(item) || IsCovered(item, all, mounts)) continue;
    kept.insert(item);
    out += RemoveTrailingDelim(item);
    out += sep;
  }
  out = Trim(out);
  if (EndsWith(out, sep)) out.pop_back();
  return out;
}

std::string NormaliseSearchRoots(std::string_view text) {
  return NormaliseSearchRoots(text, CurrentWorkingDirectory(), TMountTable::FromSystem());
}

namespace {

struct TPathSortKey {
  std::string Lower;
  std::vector<std::string> Parts;
};

// "/data/Pod.snapshot" gets the key "[Pod.snapshot]", so such files sort by name wherever they are
// stored.
TPathSortKey MakeSortKey(const std::string& path) {
  std::string key = path;
  if (Contains(path, ".catalog") || Contains(path, ".snapshot")) {
    const size_t slash = path.rfind(kPathDelim);
    key = "[" + (slash == std::string::npos ? path : path.substr(slash + 1)) + "]";
  }
  TPathSortKey k;
  k.Lower = LowerAscii(key);
  k.Parts = SplitX(key, "/");
  return k;
}

// CompareDirectories101_with_CompareText on prepared keys.
int CompareKeys(const TPathSortKey& a, const TPathSortKey& b) {
  if (a.Lower == b.Lower) return 0;
  static const std::string kNone;
  const size_t n = std::max(a.Parts.size(), b.Parts.size());
  for (size_t i = 0; i < n; ++i) {
    // A path that runs out of components is padded with empty ones. Comparing by component sets
    // "a" against "a-b" for "/a/b" and "/a-b", so the "/" itself never takes part in the
    // collation.
    const int c = CompareStringCI_101(i < a.Parts.size() ? a.Parts[i] : kNone, i < b.Parts.size() ? b.Parts[i] : kNone);
    if (c != 0) return c;
  }
  return 0;
}

}  // namespace

void SortSearchPaths(std::vector<std::string>& paths) {
  if (paths.size() < 2) return;
  std::vector<TPathSortKey> keys;
  keys.reserve(paths.size());
  for (const std::string& p : paths) keys.push_back(MakeSortKey(p));
  // The exchange sort this replaces (for every i < j, swap when key i >= key j) leaves equal keys
  // in reverse order: a stable sort of the reversed list gives the same order.
  std::vector<size_t> order(paths.size());
  // Filling from the back gives 2, 1, 0 for three paths; if the keys of 0 and 2 are equal, the
  // stable sort keeps 2 ahead of 0.
  std::iota(order.rbegin(), order.rend(), size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&keys](size_t a, size_t b) { return CompareKeys(keys[a], keys[b]) < 0; });
  std::vector<std::string> sorted;
  sorted.reserve(paths.size());
  // Each index occurs once, so no path is moved from twice.
  for (size_t i : order) sorted.push_back(std::move(paths[i]));
  paths = std::move(sorted);
}

}  // namespace lodexa
