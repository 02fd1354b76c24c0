// The window's runs: the disk search (a search worker and, with contents text, a contents worker,
// watched by a 50 ms monitor on the window thread) and the refine run (a scan of the entries on
// the job thread, then, with contents text, the contents worker polled every 200 ms). A run reads
// the criteria from the criteria pages and the contents panel and tells the panels of its states;
// the window never waits on a worker except when it goes.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>

#include "app/catalog_commands.h"
#include "app/refine_run.h"
#include "app/run_monitor.h"
#include "contents/thread_search_contents.h"

class QAction;
class QWidget;

namespace lodexa {

class TBottomPages;
class TCatalogMode;
class TContentsPanel;
class TCriteriaPages;
class TFolderPanel;
class TResultsPanel;
class TCCQuery;
class TSSQuery;
struct TDiskSearchRequest;
struct TWindowContext;

// The run's one synchronised call, made on the window thread while the worker waits (a blocking
// queued call to an object of the window thread); the other calls of the run go to the catalog
// model directly.
class TWindowRunDispatcher : public TCatalogRunDispatcher {
 public:
  TWindowRunDispatcher(TCatalogDatabase& db, TRunState& state, QObject* receiver)
      : TCatalogRunDispatcher(db, state), receiver_(receiver) {}
  void PrepareRunCatalog(TThreadSearch& worker) override;
  // The call on the window thread.
  void PrepareOnWindowThread(TThreadSearch& worker) { TCatalogRunDispatcher::PrepareRunCatalog(worker); }

 private:
  QObject* receiver_;
};

// The panels a run reads and updates.
struct TRunPanels {
  TCriteriaPages& Criteria;
  TContentsPanel& Contents;
  TResultsPanel& Results;
  TFolderPanel& Folders;
  TBottomPages& Bottom;
  TCatalogMode& Catalog;
};

class TSearchRuns : public QObject {
  Q_OBJECT
 public:
  TSearchRuns(TWindowContext& ctx, const TRunPanels& panels, QWidget* window);
  ~TSearchRuns() override;

  // The actions a run enables and disables: Esc (cancel) and "Save Results to CSV".
  void SetRunActions(QAction* cancel, QAction* saveResults);

  void DiskSearch();
  void RefineRun(TRefineSender sender);
  // The results filter timer ran out: a filter rebuild, or again after the job that is running.
  void FilterRebuild();
  void TogglePause();
  void CancelRun();
  bool DiskSearchRunning() const { return worker_ != nullptr; }
  bool ContentsRunning() const { return contents_ != nullptr; }
  // A run of either kind is going.
  bool Running() const;
  // The window closes: cancels the runs and waits for their workers, delivering a pending
  // synchronised call so that the search worker cannot stay blocked on the window thread.
  void Shutdown();

  // Monitor figures of the last disk search.
  int Ticks() const { return ticks_; }
  qint64 MaxTickGapMs() const { return maxTickGapMs_; }
  int MaxTickGapAt() const { return maxTickGapAt_; }
  qint64 MaxTickWorkMs() const { return maxTickWorkMs_; }
  qint64 TreeBuildMs() const { return treeBuildMs_; }

  // The totals of the pages and of the folder panel.
  void RefreshTotals();

 signals:
  void DiskSearchStarted();
  void DiskSearchFinished();
  // The scan of a refine run replaced the view (its contents part may follow).
  void RefineViewReady();
  // A refine run or a filter rebuild ended.
  void RefineFinished(TRefineSender sender);
  // A run ended while the window waited to close.
  void CloseWhenDone();

 private:
  void SetDiskRunning(bool running, bool contentsActive);
  void SetRefineRunning(bool running, bool contentsAllowed);
  void MonitorTick();
  void EndDiskSearch();
  void FlushRunMessages();
  // A contents worker with the options; its text and matching from a prepared disk search, or
  // (none given) from the contents criteria.
  std::unique_ptr<TThreadSearchContents> NewContentsWorker(TDiskSearchRequest* request = nullptr);
  TContentsProbe ContentsProbe() const;
  void JoinContentsWorker();
  void StartRefineContents(TRefineSender sender);
  void RefineContentsTick();
  void EndRefineRun(TRefineSender sender);
  // The refine page's counters follow the view.
  void ShowViewTotals();

  TWindowContext& ctx_;
  TRunPanels panels_;
  QWidget* window_;
  QAction* cancelAction_ = nullptr;
  QAction* saveResultsAction_ = nullptr;
  QObject* dispatchReceiver_;
  std::unique_ptr<TWindowRunDispatcher> dispatcher_;
  std::shared_ptr<TSSQuery> snapshotQuery_;  // shared: the destructor needs no complete type
  std::shared_ptr<TCCQuery> catalogQuery_;   // search paths naming a catalog database file
  std::unique_ptr<TThreadSearch> worker_;
  std::unique_ptr<TThreadSearchContents> contents_;
  TRunMonitor monitor_;
  bool contentsActive_ = false;
  bool refineRunning_ = false;
  bool refinePausedShown_ = false;
  TRefineSender refineSender_ = TRefineSender::RunButton;
  QTimer monitorTimer_;
  QTimer contentsTimer_;
  QPointer<QWidget> focusBeforeRun_;
  size_t messagesShown_ = 0;
  QElapsedTimer tickClock_;
  qint64 lastTickMs_ = 0;
  qint64 maxTickGapMs_ = 0;
  int maxTickGapAt_ = 0;
  qint64 maxTickWorkMs_ = 0;
  int ticks_ = 0;
  qint64 treeBuildMs_ = 0;
};

}  // namespace lodexa
