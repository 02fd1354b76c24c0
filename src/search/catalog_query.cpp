/*
 * Searches one catalog file for records that match the worker's criteria and feeds the hits into
 * the run's shared state. SetUp has to come first, since Search returns at once without a worker.
 * Search checks the file, tries the name index and otherwise streams the lines into
 * TCatalogReader, which parses, tests and stores each record.
 */
#include "search/catalog_query.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/case_fold.h"
#include "base/text.h"
#include "catalog/line_files.h"
#include "catalog/record_line.h"
#include "search/name_index_query.h"

namespace lodexa {

namespace {

// stat follows symbolic links, so a link to a regular file passes.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Serves one pass over one file. It keeps references to the worker, mask and path, which must
// outlive it.
class TCatalogReader {
 public:
  TCatalogReader(TThreadSearch& worker, const TFullSearchMask& mask, const std::string& path, IVolumeRecorder* volume)
      : w_(worker), s_(worker.State()), mask_(mask), path_(path), volume_(volume),
        sizeActive_(mask.MinSize != -1 || mask.MaxSize != -1), dateActive_(DateTestActive(mask)) {}

  // Returns true to go on, also after a skipped record, and false to stop reading. Fields are
  // parsed only when a test needs them or the record has passed the name test, so a bad date in a
  // record with another name goes unreported.
  bool Line(std::string_view line) {
    ++lineNumber_;
    TRecordFields f;
    if (!SplitRecord(line, f)) return true;
    std::string_view name = f.Name;
    if (std::memchr(name.data(), '\xEF', name.size())) {
      name_.clear();
      AppendUnescapedField(name_, name);
      name = name_;
    }
    if (name.empty()) {
      s_.MessageList.Add("General error. Empty filename. Exiting");
      return false;
    }
    if (name == "." || name == "..") return true;
    int64_t size = 0;
    if (sizeActive_) {
      if (!ParseRecordSize(f.Size, size)) return Malformed("the size", f.Size);
      if (!SizeTest(mask_, size)) return true;
    }
    lower_.assign(name);
    FoldCaseInPlace(lower_);
    if (!NameTest(mask_, w_.IncludePatterns, w_.ExcludePatterns, w_.Expression.get(), lower_)) return true;
    TDateTime created = 0, modified = 0;
    if (!ParseRecordDate(f.Created, created)) return Malformed("the created time", f.Created);
    if (!ParseRecordDate(f.Modified, modified)) return Malformed("the modified time", f.Modified);
    if (dateActive_ && !DateTest(mask_, modified, created)) return true;
    // With a size test active the size was already parsed above, so the stored value is set either
    // way.
    if (!sizeActive_ && !ParseRecordSize(f.Size, size)) return Malformed("the size", f.Size);
    uint32_t attributes = 0;
    if (!ParseRecordAttributes(f.Attributes, attributes)) return Malformed("the attributes", f.Attributes);

    s_.WaitWhilePaused();
    TEntryStore& all = s_.AllEntries;
    // Compares the raw field, so a run of records from one folder unescapes, records and interns
    // its path once. The null test covers a first record with an empty path, which would equal the
    // initial lastRawPath_.
    if (!pathRef_ || f.Path != lastRawPath_) {
      lastRawPath_.assign(f.Path);
      std::string folder = UnescapeField(f.Path);
      if (volume_) volume_->AddDirectory(folder);
      pathRef_ = all.InternPath(folder);
    }
    TFileEntryX& e = all.Append(name, pathRef_, size, modified, created, attributes);
    w_.CandidateBytes.fetch_add(size, std::memory_order_relaxed);
    const bool isDir = (attributes & kAttrDirectory) != 0;
    if (isDir) s_.FolderCount.fetch_add(1, std::memory_order_relaxed);
    // With FilterOnly a hit goes straight to the view. Otherwise a file waits in ContentsQueue,
    // and a folder is kept in AllEntries alone.
    if (s_.FilterOnly.load(std::memory_order_relaxed)) {
      s_.ViewEntries.Append(&e);
      s_.SearchTotalBytes.fetch_add(size, std::memory_order_relaxed);
    } else if (!isDir) {
      s_.ContentsQueue.AppendLocked(&e);
    }
    return !s_.Cancelled();
  }

 private:
  // Always returns false, so that Line can pass the result on and end the reading.
  bool Malformed(const char* what, std::string_view field) {
    std::string shown(field.substr(0, 60));
    if (field.size() > 60) shown += "...";
    s_.AddError("Catalog " + path_ + ", line " + std::to_string(lineNumber_) + ": " + what + " \"" + shown +
                       "\" does not parse; the rest of the catalog is not searched");
    return false;
  }

  TThreadSearch& w_;
  TRunState& s_;
  const TFullSearchMask& mask_;
  const std::string& path_;
  IVolumeRecorder* volume_;
  const bool sizeActive_, dateActive_;
  std::string name_, lower_, lastRawPath_;
  const std::string* pathRef_ = nullptr;
  // Counts skipped lines too, so the number in an error message stays in step with the lines
  // received.
  uint64_t lineNumber_ = 0;
};

}  // namespace

void TCCQuery::SetUp(TThreadSearch& worker) {
  worker_ = &worker;
  recurse_ = worker.Recurse;
  worker.CandidateBytes = 0;
  criteria_ = worker.Criteria;
}

void TCCQuery::Search(const std::string& path, IVolumeRecorder* volume) {
  if (!worker_) return;
  TRunState& s = worker_->State();
  if (s.Cancelled()) return;
  // A missing file, or one that cannot be read, yields nothing; the run tells why.
  if (!IsRegularFile(path)) {
    s.AddError("Catalog database not found: " + path);
    return;
  }
  if (::access(path.c_str(), R_OK) != 0) {
    s.AddError("Could not read catalog database " + path + ": " + std::strerror(errno));
    return;
  }
  s.SetCurrentSearchDirectory(path);
  // A clean catalog file with a current name index is answered from the index: the same entries
  // in the same order, without reading the records' text.
  if (auto index = OpenOrBuildNameIndex(TNameIndexKind::Catalog, path, [&s] { return s.Cancelled(); }))
    if (index->Usable() && SearchCatalogWithIndex(*worker_, criteria_, *index, volume)) return;
  // Cancelling may also have ended the index step, and the full read must not start then.
  if (s.Cancelled()) return;
  // Reached when no usable index exists or the indexed search returned false.
  TCatalogReader reader(*worker_, criteria_, path, volume);
  TLoadLinesResult r = ForEachLineInFile(path, [&reader](std::string_view line) { return reader.Line(line); });
  if (!r.Ok) s.AddError(r.Error + "; the rest of the catalog is not searched");
}

}  // namespace lodexa
