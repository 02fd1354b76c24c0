/*
 * Sets up the tab widget with its log and volume lists, and passes log lines to the model's queue,
 * from which one deferred flush moves them into the view. Height changes read the two sizes of the
 * parent splitter and write them back with the same sum. The open page is saved by object name,
 * since its index shifts when a page is inserted in front.
 */
#include "gui/bottom/bottom_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "byte_text.h"
#include "gui/bottom/log_model.h"
#include "widget_helpers.h"

namespace lodexa {

TBottomPages::TBottomPages(QWidget* window) : QObject(window) {
  pagecontrol_Bottom = Named(new QTabWidget, "pagecontrol_Bottom");
  auto* log = Named(new QWidget, "tsLog");
  auto* h = new QHBoxLayout(log);
  h->setContentsMargins(2, 2, 2, 2);
  logModel_ = new TLogModel(kMaxLogLines, TLogModel::TOrder::OldestFirst, this);
  lbLog = MakeLogView(logModel_, "lbLog", log);
  lbLog->setAccessibleName("Log");
  h->addWidget(lbLog, 3);
  auto* iv = new QVBoxLayout;
  lbInactiveVolumes = Named(new QListWidget(log), "lbInactiveVolumes");
  iv->addWidget(FieldLabel("Inactive volumes", lbInactiveVolumes, log));
  iv->addWidget(lbInactiveVolumes, 1);
  h->addLayout(iv, 1);
  pagecontrol_Bottom->addTab(log, "Log");
}

void TBottomPages::InsertFirstPage(QWidget* page, const QString& caption) {
  pagecontrol_Bottom->insertTab(0, page, caption);
  pagecontrol_Bottom->setCurrentIndex(0);
}

void TBottomPages::ShowPage(QWidget* page, int minHeight) {
  pagecontrol_Bottom->setCurrentWidget(page);
  pagecontrol_Bottom->show();
  auto* split = qobject_cast<QSplitter*>(pagecontrol_Bottom->parentWidget());
  if (!split) return;
  QList<int> sizes = split->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  // Only grows the lower part, at the cost of the upper: 500 and 100 with a minHeight of 200
  // become 400 and 200.
  if (sizes.size() == 2 && total > 0 && sizes[1] < minHeight) {
    sizes[1] = std::min(minHeight, total);
    sizes[0] = total - sizes[1];
    split->setSizes(sizes);
  }
}

void TBottomPages::HidePages() { pagecontrol_Bottom->hide(); }

void TBottomPages::Resize(int delta) {
  auto* split = qobject_cast<QSplitter*>(pagecontrol_Bottom->parentWidget());
  if (!split) return;
  QList<int> sizes = split->sizes();
  if (sizes.size() != 2) return;
  const int bottom = std::clamp(sizes[1] + delta, 0, sizes[0] + sizes[1]);
  // Needs the old lower size, so it runs before sizes[1] is overwritten: from 300 and 100, a delta
  // of -150 clamps to 0 and gives 400 and 0.
  sizes[0] += sizes[1] - bottom;
  sizes[1] = bottom;
  split->setSizes(sizes);
}

void TBottomPages::AddLogLines(std::vector<std::string> lines) {
  if (lines.empty()) return;
  logModel_->Append(std::move(lines));
  ScheduleFlush();
}

void TBottomPages::AddLogLine(const std::string& line) {
  logModel_->Append(BytesToQString(line));
  ScheduleFlush();
}

void TBottomPages::ScheduleFlush() {
  if (flushScheduled_) return;
  flushScheduled_ = true;
  // Fires once control is back in the event loop, so a burst of appends shares one flush.
  QTimer::singleShot(0, this, &TBottomPages::FlushLog);
}

void TBottomPages::FlushLog() {
  // A direct call clears the flag too; a timer still pending then finds nothing to flush unless
  // new lines came.
  flushScheduled_ = false;
  logModel_->Flush();
}

void TBottomPages::AddInactiveVolume(const QString& volume) { lbInactiveVolumes->addItem(volume); }

void TBottomPages::ClearInactiveVolumes() { lbInactiveVolumes->clear(); }

void TBottomPages::SaveState(TStateStore& store) const {
  if (QWidget* page = pagecontrol_Bottom->currentWidget())
    store.Set("Bottom.Page", page->objectName().toStdString());
}

void TBottomPages::RestoreState(const TStateStore& store) {
  auto name = store.Get("Bottom.Page");
  if (!name) return;
  // A name no page carries leaves the current page as it is, so inserted pages must be in place
  // before this runs.
  for (int i = 0; i < pagecontrol_Bottom->count(); ++i)
    if (pagecontrol_Bottom->widget(i)->objectName().toStdString() == *name) pagecontrol_Bottom->setCurrentIndex(i);
}

}  // namespace lodexa
