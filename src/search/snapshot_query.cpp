#include "search/snapshot_query.h"

#include <sys/stat.h>

#include <vector>

#include "base/case_fold.h"
#include "base/text.h"
#include "catalog/line_files.h"
#include "catalog/snapshot_fields.h"
#include "catalog/snapshot_file.h"
#include "search/name_index_query.h"

namespace lodexa {

namespace {

// One open folder of the reader: what the recursive reading keeps per call.
struct TLevel {
  bool HasFolder = false;
  std::string Folder;                    // with a trailing "/"
  const std::string* PathRef = nullptr;  // set when the level's first file was accepted
};

class TSnapshotReader {
 public:
  TSnapshotReader(TThreadSearch& worker, const TFullSearchMask& mask, const std::string& path,
                  IVolumeRecorder* volume)
      : w_(worker),
        s_(worker.State()),
        mask_(mask),
        path_(path),
        volume_(volume),
        dateActive_(DateTestActive(mask)) {
    levels_.push_back(TLevel{});
    stopped_ = s_.Cancelled();
  }

  bool Line(std::string_view line) {
    if (stopped_) return false;
    ++lineNumber_;
    switch (body_.Next(line)) {
      case TSnapshotBodyLines::TKind::Preamble:
        return true;
      case TSnapshotBodyLines::TKind::Folder:
        FolderLine(line.substr(1));
        break;
      case TSnapshotBodyLines::TKind::File:
        FileLine(line);
        break;
    }
    return !stopped_;
  }

  // The whole body was read: nothing stopped the reading (a malformed line, a cancel).
  bool ReadToEnd() const { return !stopped_ && !s_.Cancelled(); }
  uint64_t FileLines() const { return body_.FileLines(); }
  uint64_t FolderLines() const { return body_.FolderLines(); }

 private:
  // A folder level ends: the caller of the recursive reading looks at the cancel flag next.
  void EndLevel() {
    levels_.pop_back();
    if (levels_.empty() || s_.Cancelled()) stopped_ = true;
  }
  void BeginLevel(std::string folder) {
    TLevel level;
    level.HasFolder = true;
    level.Folder = std::move(folder);
    levels_.push_back(std::move(level));
    if (s_.Cancelled()) stopped_ = true;
  }

  void Malformed(std::string_view what, std::string_view field) {
    s_.AddError("Snapshot " + path_ + ", line " + std::to_string(lineNumber_) + ": " +
                       std::string(what) + " \"" + std::string(field) +
                       "\"; the rest of the snapshot is not searched");
    stopped_ = true;
  }

  void FolderLine(std::string_view rest) {
    fields_.Split(rest);
    std::string folder = DecodeSnapshotField(fields_[0]);
    std::string withDelim = ForceTrailingDelim(folder);
    // A folder outside the open one closes levels until one contains it.
    while (levels_.back().HasFolder && !StartsWith(withDelim, levels_.back().Folder)) {
      EndLevel();
      if (stopped_) return;
    }
    s_.WaitWhilePaused();
    TDateTime created = 0, modified = 0;
    uint32_t attributes = kAttrDirectory;
    if (fields_.Count == 4) {
      if (!StrToDateTimeX(fields_[1], created)) return Malformed("created time is not a date:", fields_[1]);
      if (!StrToDateTimeX(fields_[2], modified)) return Malformed("modified time is not a date:", fields_[2]);
      if (!ParseSnapshotAttributes(fields_[3], attributes))
        return Malformed("attributes are not a number:", fields_[3]);
      attributes |= kAttrDirectory;
    }
    if (s_.FilterOnly.load(std::memory_order_relaxed)) AddFolderEntry(folder, created, modified, attributes);
    BeginLevel(std::move(withDelim));
  }

  void AddFolderEntry(const std::string& folder, TDateTime created, TDateTime modified, uint32_t attributes) {
    std::string bare = RemoveTrailingDelim(folder);
    size_t slash = bare.rfind(kPathDelim);
    std::string_view name =
        slash == std::string::npos ? std::string_view(bare) : std::string_view(bare).substr(slash + 1);
    // The root "/" has no name of its own to list.
    if (name.empty()) return;
    lower_.assign(name);
    FoldCaseInPlace(lower_);
    if (!NameTest(mask_, w_.IncludePatterns, w_.ExcludePatterns, w_.Expression.get(), lower_)) return;
    TEntryStore& all = s_.AllEntries;
    if (all.Count() == 0) return;
    std::string parent =
        slash == std::string::npos ? std::string() : RemoveTrailingDelim(bare.substr(0, slash + 1));
    if (!parentRef_ || *parentRef_ != parent) parentRef_ = all.InternPath(parent);
    TFileEntryX& e = all.Append(name, parentRef_, 0, modified, created, attributes);
    s_.ViewEntries.Append(&e);
    s_.FolderCount.fetch_add(1, std::memory_order_relaxed);
  }

  void FileLine(std::string_view line) {
    fields_.Split(line);
    if (fields_[0].empty()) {
      s_.MessageList.Add("General error. Empty filename. Exiting");
      return EndLevel();
    }
    if (fields_.Count < 5) return Malformed("a file line needs five fields:", line);
    int64_t size = 0;
    TDateTime created = 0, modified = 0;
    uint32_t attributes = 0;
    if (!TryParseInt64(fields_[1], size)) return Malformed("size is not a number:", fields_[1]);
    if (!StrToDateTimeX(fields_[2], created)) return Malformed("created time is not a date:", fields_[2]);
    if (!StrToDateTimeX(fields_[3], modified)) return Malformed("modified time is not a date:", fields_[3]);
    if (!ParseSnapshotAttributes(fields_[4], attributes))
      return Malformed("attributes are not a number:", fields_[4]);
    if (attributes & kAttrDirectory) {
      s_.MessageList.Add("faDirectory. Exiting");
      return EndLevel();
    }
    std::string name = DecodeSnapshotField(fields_[0]);
    if (name == "." || name == "..") return;
    if (!SizeTest(mask_, size)) return;
    lower_.assign(name);
    FoldCaseInPlace(lower_);
    if (!NameTest(mask_, w_.IncludePatterns, w_.ExcludePatterns, w_.Expression.get(), lower_)) return;
    if (dateActive_ && !DateTest(mask_, modified, created)) return;
    TLevel& level = levels_.back();
    if (!level.HasFolder) return;  // before any folder line: belongs to no folder
    s_.WaitWhilePaused();
    TEntryStore& all = s_.AllEntries;
    if (!level.PathRef) {
      if (volume_) volume_->AddDirectory(RemoveTrailingDelim(level.Folder));
      level.PathRef = all.InternPath(level.Folder);
    }
    TFileEntryX& e = all.Append(name, level.PathRef, size, modified, created, attributes);
    w_.CandidateBytes.fetch_add(size, std::memory_order_relaxed);
    if (s_.FilterOnly.load(std::memory_order_relaxed)) {
      s_.ViewEntries.Append(&e);
      s_.SearchTotalBytes.fetch_add(size, std::memory_order_relaxed);
    } else {
      s_.ContentsQueue.AppendLocked(&e);
    }
  }

  TThreadSearch& w_;
  TRunState& s_;
  const TFullSearchMask& mask_;
  const std::string& path_;
  IVolumeRecorder* volume_;
  const bool dateActive_;
  std::vector<TLevel> levels_;
  TSnapshotFields fields_;
  std::string lower_;
  const std::string* parentRef_ = nullptr;
  uint64_t lineNumber_ = 0;
  TSnapshotBodyLines body_;
  bool stopped_ = false;
};

bool IsExistingFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

void TSSQuery::SetUp(TThreadSearch& worker) {
  worker_ = &worker;
  recurse_ = worker.Recurse;
  worker.CandidateBytes = 0;
  criteria_ = worker.Criteria;
}

void TSSQuery::Search(const std::string& path, IVolumeRecorder* volume) {
  if (!worker_) return;
  TRunState& s = worker_->State();
  if (s.Cancelled()) return;
  if (!IsExistingFile(path)) {
    s.AddError("Snapshot not found: " + path);
    return;
  }
  s.SetCurrentSearchDirectory(path);
  // A clean snapshot with a current name index is answered from the index: the same entries in
  // the same order, without decompressing the body.
  if (auto index = OpenOrBuildNameIndex(TNameIndexKind::Snapshot, path, [&s] { return s.Cancelled(); }))
    if (index->Usable() && SearchSnapshotWithIndex(*worker_, criteria_, *index, volume)) return;
  if (s.Cancelled()) return;
  // The levels of the reading are kept in a list rather than on the call stack, so that a snapshot
  // nested however deep cannot exhaust it; the lines stream through once, as they are decompressed.
  TSnapshotReader reader(*worker_, criteria_, path, volume);
  TLoadLinesResult r =
      ForEachLineInFile(path, [&reader](std::string_view line) { return reader.Line(line); });
  if (!r.Ok) {
    s.AddError(r.Error);
    return;
  }
  // The header's counts against what the body held; the entries stay what was read.
  if (reader.ReadToEnd()) {
    const std::string mismatch =
        SnapshotCountsMessage(path, ReadSnapshotHeader(path), reader.FileLines(), reader.FolderLines());
    if (!mismatch.empty()) s.MessageList.Add(mismatch);
  }
}

}  // namespace lodexa
