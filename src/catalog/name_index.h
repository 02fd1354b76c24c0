// The name index of a snapshot or catalog database file: the file's entries as a compact binary
// table in file order, plus, for every trigram of the ASCII-lower-cased names, the list of entries
// that hold it. A query looks up the trigrams its patterns require, tests only those entries with
// the same matcher the full reading uses, and so answers without decompressing and parsing the
// whole file.
//
// The index lives in the cache folder ($XDG_CACHE_HOME/lodexa/index), one file per list file,
// named after a hash of the list file's absolute path. It records the list file's size, times,
// inode and device; when any of them differs the index is stale and is built again. It is written
// atomically (a temporary file renamed over the old one).
//
// Trigrams are taken of the ASCII runs of a name, lower-cased; the two non-ASCII characters whose
// simple case folding is an ASCII letter (U+017F long s, U+212A Kelvin sign) count as that letter,
// and every other non-ASCII character or byte ends a run. A pattern's ASCII text therefore always
// finds its trigrams in every name it can match, whatever case folding the matcher applies to the
// rest of the name.
//
// An index records whether the file is "clean": every line read the same way whatever the criteria
// (no line that would stop the reading or raise a message, and for a snapshot header counts that
// agree with its body). Only a clean file is answered from the
// index; any other falls back to reading the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

enum class TNameIndexKind : uint32_t { Snapshot = 1, Catalog = 2 };

// The identity of a list file on disk; an index is current when its stamp equals the file's.
struct TSourceStamp {
  uint64_t Size = 0;
  int64_t MtimeNs = 0;
  int64_t CtimeNs = 0;
  uint64_t Inode = 0;
  uint64_t Device = 0;
  // A hash of the file's first and last 4 KiB: a rewrite within the time stamps' granularity
  // still shows (a compressed body ends with the checksum of all of it).
  uint64_t Edges = 0;
  bool operator==(const TSourceStamp&) const = default;
};
// False when the file cannot be examined.
bool StampOfFile(const std::string& path, TSourceStamp& stamp);

// One entry of the table (40 bytes).
struct TNameIndexRecord {
  int64_t Size;
  double Created;
  double Modified;
  uint32_t Attributes;
  // Snapshot file line: its folder level (LevelPath gives the folder, with a trailing "/").
  // Snapshot folder line: the path string of its parent. Catalog record: its path string; two
  // records have the same path string exactly when their path fields are the same bytes.
  uint32_t Path;
  uint32_t NameOffset;
  uint32_t NameLength;  // the top bit marks a snapshot folder line
};
inline constexpr uint32_t kNameIndexFolderLine = 0x80000000u;

// Where indexes are kept: the folder set by SetNameIndexFolder, else CacheFolder() + "/index".
std::string NameIndexFolder();
// An empty folder restores the default. Process-wide; set before runs start.
void SetNameIndexFolder(const std::string& folder);
// Indexes are used and built only while enabled (the default). Process-wide.
void SetNameIndexEnabled(bool enabled);
bool NameIndexEnabled();
// The index file of a list file (in NameIndexFolder()).
std::string NameIndexPath(TNameIndexKind kind, const std::string& sourcePath);

// Reads the list file whole and writes its index to `indexPath`. False (with `error`) when the
// list file cannot be read or the index cannot be written; a file that can be read but is not
// clean still gets an index, marked not usable, so it is not read twice for nothing.
// `cancelled`, when given, is asked now and then; when it says yes the build stops and nothing is
// written.
bool BuildNameIndex(TNameIndexKind kind, const std::string& sourcePath, const std::string& indexPath,
                    std::string* error = nullptr, const std::function<bool()>& cancelled = {});

class TNameIndex {
 public:
  ~TNameIndex();
  TNameIndex(const TNameIndex&) = delete;
  TNameIndex& operator=(const TNameIndex&) = delete;

  // The index at `indexPath` when it belongs to `sourcePath` as that file is now; null when it is
  // missing, stale, of another kind or damaged.
  static std::unique_ptr<TNameIndex> Open(TNameIndexKind kind, const std::string& sourcePath,
                                          const std::string& indexPath);
  // An index held in memory (a copy of the bytes is kept); null when damaged. With `stamp` the
  // recorded stamp must equal it.
  static std::unique_ptr<TNameIndex> FromBytes(TNameIndexKind kind, std::string_view bytes,
                                               const TSourceStamp* stamp = nullptr);

  bool Usable() const;
  // Entries will be asked for in order, most of them: records are then read in large windows.
  void SetSequential(bool sequential) const;
  uint32_t Count() const;
  // The record of entry i (i < Count()) and its name, checked against the hash of its block; false
  // when damaged. The name stays valid until the next call of Entry.
  bool Entry(uint32_t i, TNameIndexRecord& record, std::string_view& name) const;
  // A path string, checked against its hash; false when damaged or out of range. The text stays
  // valid as long as the index.
  bool PathText(uint32_t id, std::string_view& text) const;
  // The folder of a snapshot level (with its trailing "/").
  bool LevelPath(uint32_t level, std::string_view& text) const;
  uint32_t LevelCount() const;

  // The entries that can match: those whose name holds every trigram of every text of at least one
  // alternative (each text pure ASCII, lower case, at least 3 bytes), plus the entries listed to
  // be returned always (none in what BuildNameIndex writes now); ascending. False when the
  // postings are damaged.
  bool Candidates(const std::vector<std::vector<std::string>>& alternatives, std::vector<uint32_t>& out) const;

 private:
  struct TImpl;
  explicit TNameIndex(std::unique_ptr<TImpl> impl);
  std::unique_ptr<TImpl> impl_;
};

// The current index of a list file, built first when it is missing or stale (and indexes are
// enabled, and the index folder can be written); null when there is none and none could be built
// (or `cancelled` stopped the build).
std::unique_ptr<TNameIndex> OpenOrBuildNameIndex(TNameIndexKind kind, const std::string& sourcePath,
                                                 const std::function<bool()>& cancelled = {});

// The lower-cased ASCII runs of `text` of at least 3 bytes, split also at the given bytes (for
// wildcard patterns: "*?"). These are the texts a name must hold, as trigrams of its lower-cased
// bytes, for the text to occur in it.
void AsciiLiteralRuns(std::string_view text, std::string_view splitAt, std::vector<std::string>& out);

}  // namespace lodexa
