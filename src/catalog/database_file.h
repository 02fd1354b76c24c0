// Catalog database files: the header, tree lines, catalog sections and record lines, written
// plain or as an extended volume (compressed body), read from any line-file container.
//
// Writing goes to a temporary file in the same folder that replaces the old file only when it
// is complete. Reading builds the new database apart (TLoadedDatabase) and changes the open one
// only when the whole file was read: a cancel, a damaged stream or a malformed record leaves it
// exactly as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "catalog/catalog_model.h"
#include "search/entries.h"

namespace lodexa {

inline constexpr int kDatabaseVersion = 3;
inline constexpr const char* kNewerVersionMessage =
    "This catalog belongs to a newer version of Lodexa. Please check for program updates";

// The program's version text written to "|lodexa version|": "1.0.0 build:1".
std::string LodexaVersionText();

// Progress of a long load or save: the text to show ("Loading records: 1,500 of 10,000"); the
// answer false asks to cancel (a save does not cancel).
using TProgressFn = std::function<bool(const std::string& text)>;

// The lines of a section: the name is wrapped in "[" "]" unless it begins with "["; a section line
// is a line whose first character is "["; blank lines are skipped; collecting starts after the
// first section line equal to the name (ASCII case ignored when asked) and stops at the next
// section line that is not; lines are returned as they stand.
std::vector<std::string> GetIniSectionInternal(std::string_view section, const std::vector<std::string>& lines,
                                               bool caseInsensitive);
// The value of a key: the section's lines joined with CR LF and trimmed.
std::string GetIniValue(std::string_view section, const std::vector<std::string>& lines);

// One header value line (descriptions): escaped so that it stays one line that never reads as a
// key, a section or a blank line; and back.
std::string EscapeValueLine(std::string_view text);
std::string UnescapeValueLine(std::string_view text);
// The search parameters of a catalog ("|||" between the lines): the "|" are kept, everything else
// a line cannot hold is escaped.
std::string EscapeParametersLine(std::string_view text);

// The catalogs a save writes, in the order it writes them: none, the only one, or with several the
// catalog of each top-level node in tree order (a catalog without a node is not written). False
// with "Node is not a catalog" when a top-level node is not a catalog node. `topLevel` gets the
// nodes whose subtrees become tree lines (empty with at most one catalog: the whole tree).
bool CatalogsToWrite(const TCatalogDatabase& db, std::vector<const TCatalogRecord*>& catalogs,
                     std::vector<TTreeNode*>& topLevel, std::string& message);
// The record lines those catalogs give: their entries that are neither removed nor nameless. This
// is the "|files_count|" a save writes and the number of files the window shows for a database.
int64_t StoredRecordCount(const TCatalogDatabase& db);

// The counts a header states; -1: computed from the database as a save would write it.
struct THeaderCounts {
  int64_t Catalogs = -1;
  int64_t Files = -1;
};
// The header as lines. `topLevel` (when given) names the top-level nodes whose subtrees are
// written as tree lines; otherwise the whole tree.
std::vector<std::string> GenerateHeader(const TCatalogDatabase& db, bool compress,
                                        const std::vector<TTreeNode*>* topLevel = nullptr, THeaderCounts counts = {});

struct TSaveResult {
  bool Ok = false;        // the file was written
  std::string Message;    // for the user: why not ("no filename to export", "Node is not a catalog", an I/O error)
  int64_t Records = 0;    // record lines written
};
// Writes the open database. On success DatabaseModified is cleared, DatabaseChanges emptied and
// Message is "Exported N records". With no entries nothing is written (Ok false, no message).
TSaveResult Save_Database_V3(TCatalogDatabase& db, const std::string& fileName, bool compress,
                             const TProgressFn& progress = {});

// The header of a database file.
struct TDatabaseHeader {
  std::vector<std::string> Lines;  // as read, keys as "[key]" section lines
  int Version = 0;
  std::string LodexaVersion, SavedOn, Compression;
  TDateTime Created = 0, Updated = 0;
  std::string Description;
  int64_t CatalogsCount = 0, FilesCount = 0;
  bool HasCatalogsCount = false, HasFilesCount = false;  // the keys were there with a number
  std::vector<std::string> TreeLines;  // as in the file (">name" for catalog nodes)
};

// A database read apart from the open one.
struct TLoadedDatabase {
  TDatabaseHeader Header;
  TEntryStore Entries;
  std::vector<std::unique_ptr<TCatalogRecord>> Catalogs;  // ranges in Entries
  int64_t TotalBytes = 0;
  bool Compressed = false;  // an extended volume
};

enum class TLoadStatus { Ok, Failed, Cancelled };
struct TLoadResult {
  TLoadStatus Status = TLoadStatus::Failed;
  std::string Message;  // for the user, on failure
  // On success: the header's counts differ from what the file holds (the next save writes the
  // true ones). Empty when they agree.
  std::string Warning;
  bool Ok() const { return Status == TLoadStatus::Ok; }
};

// A compressed database is checked against its header while it is read: no more records than its
// "|files_count|", no more text than those records can fill, and never more records than fit the
// memory ceiling (InflateLimits().Ceiling, line_files.h). A file that breaks a bound is refused
// with a message before it takes the memory; a plain file is bounded by its own size.
inline constexpr size_t kMaxRecordLineBytes = size_t(48) << 10;  // 4,351 escaped bytes of name and path, 3 bytes each
inline constexpr size_t kRecordMemoryBytes = 96;                   // an entry in memory, its name included, at least

// Reads a whole database file. Runs on any thread; touches nothing but `out`.
TLoadResult ReadDatabaseFile(const std::string& path, TLoadedDatabase& out, const TProgressFn& progress = {});
// Reads only the header (cheap for a compressed file: the header is outside the compressed body).
TLoadResult ReadDatabaseHeader(const std::string& path, TDatabaseHeader& out, bool* compressed = nullptr);

// Installs a database read apart: without `append` it replaces the open one (the caller has
// emptied every list that refers to AllEntries); with it, its catalogs follow the open ones.
// Then the tree is rebuilt and bound (or repaired when the file had no tree lines).
void AdoptLoadedDatabase(TCatalogDatabase& db, TLoadedDatabase&& loaded, const std::string& path, bool append);

// Read and adopt in one call. False on failure or cancel (message set; the open database unchanged).
bool LoadDatabaseIntoMemory_V3(TCatalogDatabase& db, const std::string& fileName, bool append, std::string& message,
                               const TProgressFn& progress = {});

}  // namespace lodexa
