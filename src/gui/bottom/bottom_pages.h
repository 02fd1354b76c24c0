// The bottom pages (pagecontrol_Bottom): the "Log" page with the log lines (lbLog: the run's
// messages, at most kMaxLogLines, shown in batches) and "Inactive volumes" (lbInactiveVolumes);
// other panels insert their pages (the content preview) in front of it. The pages sit in the
// lower half of the window's vertical splitter; they can be hidden and opened to a height.
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "gui/state_store.h"

class QListView;
class QListWidget;
class QTabWidget;
class QWidget;

namespace lodexa {

class TLogModel;

class TBottomPages : public QObject {
  Q_OBJECT
 public:
  static constexpr size_t kMaxLogLines = 20000;
  explicit TBottomPages(QWidget* window);

  QTabWidget* Widget() const { return pagecontrol_Bottom; }
  // A page in front of the others.
  void InsertFirstPage(QWidget* page, const QString& caption);
  // Shows `page`, and the pages if they were hidden, at least `minHeight` pixels high.
  void ShowPage(QWidget* page, int minHeight);
  void HidePages();
  // Ctrl+Shift+Up / Ctrl+Shift+Down: the pages 20 pixels higher or lower.
  void Resize(int delta);

  // Log lines are queued; FlushLog (every monitor tick, or soon after a line outside a run) shows
  // them in one step.
  void AddLogLines(std::vector<std::string> lines);
  void AddLogLine(const std::string& line);
  void FlushLog();
  TLogModel* LogModel() const { return logModel_; }

  void AddInactiveVolume(const QString& volume);
  void ClearInactiveVolumes();

  // The page shown.
  void SaveState(TStateStore& store) const;
  void RestoreState(const TStateStore& store);

 private:
  void ScheduleFlush();

  QTabWidget* pagecontrol_Bottom = nullptr;
  TLogModel* logModel_ = nullptr;
  QListView* lbLog = nullptr;
  QListWidget* lbInactiveVolumes = nullptr;
  bool flushScheduled_ = false;
};

}  // namespace lodexa
