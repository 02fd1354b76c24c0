#include "search/thread_search.h"

#include <atomic>
#include <memory>

#include "base/case_fold.h"
#include "base/text.h"
#include "search/disk_query.h"

namespace lodexa {

namespace {
constexpr int kNameFailuresTold = 20;
}  // namespace

TSearchPathKind ClassifySearchPath(const std::string& path) {
  if (IsExistingDirectory(path)) return TSearchPathKind::Directory;
  if (path.find(".lodexa_catalog") != std::string::npos) return TSearchPathKind::Catalog;
  if (path.find(".snapshot") != std::string::npos) return TSearchPathKind::Snapshot;
  return TSearchPathKind::None;
}

std::string ResolveListPath(const std::string& path, const std::string& snapshotsDirectory) {
  if (path.find(kPathDelim) != std::string::npos) return path;
  return ForceTrailingDelim(snapshotsDirectory) + path;
}

TThreadSearch::TThreadSearch(TRunState& state, IRunDispatcher* dispatcher)
    : state_(state), dispatcher_(dispatcher) {}

TThreadSearch::~TThreadSearch() { Join(); }

void TThreadSearch::Start() {
  // The lists are emptied here, on the watcher's thread, before the worker exists: nobody can be
  // reading them while they are freed.
  if (!state_.AddToDatabase) state_.ClearLists(false);
  state_.SearchRunning = true;
  finished_ = false;
  thread_ = std::thread([this] { Body(); });
}

void TThreadSearch::Join() {
  if (thread_.joinable()) thread_.join();
}

void TThreadSearch::Run() {
  if (!state_.AddToDatabase) state_.ClearLists(false);
  Body();
}

void TThreadSearch::Body() {
  try {
    RunSteps();
  } catch (...) {
    // A run never lets an error escape its thread; the watcher sees an ended run.
  }
  IncludePatterns.clear();
  ExcludePatterns.clear();
  state_.SearchRunning = false;
  state_.ContentsQueue.WakeWaiters();  // matching threads waiting for candidates see the end now
  finished_.store(true, std::memory_order_release);
  state_.WakeWatcher();
}

void TThreadSearch::RunSteps() {
  TRunState& s = state_;
  s.SearchRunning = true;
  s.FilterOnly = !ContentsActive;
  s.ErrorCount = 0;
  IncludePatterns.clear();
  ExcludePatterns.clear();

  if (Expression) {
    // A name the engine gives up on is neither shown nor hidden silently. The first names are
    // told one by one; a pattern that fails on every name does not flood the messages.
    auto told = std::make_shared<std::atomic<int>>(0);
    Expression->OnFailure = [&s, told, pattern = Expression->Pattern()](std::string_view name,
                                                                        const std::string& error) {
      const int n = told->fetch_add(1, std::memory_order_relaxed);
      if (n < kNameFailuresTold)
        s.AddError("Regular expression " + pattern + ": " + error + " on the name " + std::string(name));
      else if (n == kNameFailuresTold)
        s.AddError("Regular expression " + pattern + ": " + error + " on further names (not listed)");
      else
        s.ErrorCount.fetch_add(1, std::memory_order_relaxed);
    };
    if (!Criteria.IncludeText.empty()) {
      TFileNamePatternEntity e;
      e.Pattern = Criteria.IncludeText;
      e.PatternLower = FoldCase(e.Pattern);
      IncludePatterns.push_back(std::move(e));
    }
  } else {
    ParseFilePatterns(Criteria.IncludeText, Criteria, IncludePatterns, ExcludePatterns);
  }
  Criteria.IsRegex = Expression != nullptr;
  ParsePaths_IncludeExclude(PathsText, Criteria);
  Criteria.PathsText = PathsText;

  s.RunSearchPaths = Criteria.IncludePaths;
  if (dispatcher_) dispatcher_->PrepareRunCatalog(*this);

  CandidateBytes = 0;
  TFFQuery disk;
  disk.SetUp(*this);
  if (CatalogQuery) CatalogQuery->SetUp(*this);
  if (SnapshotQuery) SnapshotQuery->SetUp(*this);

  if (dispatcher_) dispatcher_->NoteCatalogFirst(int64_t(s.AllEntries.Count()));
  for (size_t i = 0; i < Criteria.IncludePaths.size(); ++i) {
    std::string path = Trim(Criteria.IncludePaths[i]);
    IVolumeRecorder* volume = dispatcher_ ? dispatcher_->VolumeForPath(i) : nullptr;
    int64_t first = int64_t(s.AllEntries.Count());
    switch (ClassifySearchPath(path)) {
      case TSearchPathKind::Directory:
        disk.Search(path, volume);
        break;
      case TSearchPathKind::Catalog:
        if (CatalogQuery) CatalogQuery->Search(ResolveListPath(path, s.SnapshotsDirectory), volume);
        break;
      case TSearchPathKind::Snapshot:
        if (SnapshotQuery) SnapshotQuery->Search(ResolveListPath(path, s.SnapshotsDirectory), volume);
        break;
      case TSearchPathKind::None:
        // Nothing to search there; the volume keeps no last position.
        s.AddError("Folder not found: " + path);
        continue;
    }
    if (dispatcher_) dispatcher_->NoteVolumeRange(i, first, int64_t(s.AllEntries.Count()) - 1);
  }
  if (dispatcher_) dispatcher_->NoteCatalogLast(int64_t(s.AllEntries.Count()) - 1);
}

}  // namespace lodexa
