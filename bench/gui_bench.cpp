// The window's speed figures (not a test):
//   lodexa_gui_bench monitor DIR   a disk search of DIR (all entries) in the window: the longest gap
//                                  between two 50 ms monitor ticks, ticks, time, memory per entry
//   lodexa_gui_bench contents DIR TEXT [case]
//                                  a contents search of DIR for TEXT in the window (any case unless
//                                  "case"): time, files examined and files matching
//   lodexa_gui_bench log DIR TEXT  a contents search of DIR for TEXT (any case, binary files skipped,
//                                  each one a line on the Log page): time, monitor ticks and the
//                                  longest gap between two, files matching, log rows; then the
//                                  time to show the Log page, twice
//   lodexa_gui_bench million [N]   N (default 1,000,000) entries in AllEntries: refine with a plain
//                                  filename pattern, a results-filter rebuild and a sort by
//                                  Filename, in the core and through the window; painting while
//                                  scrolling; memory the window adds per entry
#include <malloc.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QIcon>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "app/refine_run.h"
#include "form_main.h"
#include "gui/run/search_runs.h"
#include "results/sort.h"
#include "gui/results/results_model.h"

using namespace lodexa;

namespace {

double RssMiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

bool WaitFor(QObject* sender, const char* signal, int ms) {
  QSignalSpy spy(sender, signal);
  return spy.wait(ms);
}

int Monitor(const char* dir) {
  TFormMain w;
  w.ApplicationInFront = [] { return true; };
  w.show();
  QApplication::processEvents();
  double before = RssMiB();
  w.findChild<QLineEdit*>("edtFilenameSubstring")->setText("*");
  w.findChild<QLineEdit*>("edtDirectoryEdit")->setText(QString::fromLocal8Bit(dir));
  QElapsedTimer t;
  t.start();
  QSignalSpy done(&w, &TFormMain::DiskSearchFinished);
  w.DiskSearch();
  if (!done.wait(600000)) {
    std::fprintf(stderr, "the search did not end\n");
    return 1;
  }
  double secs = t.elapsed() / 1000.0;
  size_t n = w.State().AllEntries.Count();
  double after = RssMiB();
  std::printf("search of %s: %zu entries, %zu folder nodes, %.2f s\n", dir, n, w.Database().Tree.Count(),
              secs);
  std::printf("monitor ticks: %d, longest gap between two ticks: %lld ms, before tick %d (interval 50 ms)\n",
              w.Runs().Ticks(), static_cast<long long>(w.Runs().MaxTickGapMs()), w.Runs().MaxTickGapAt() + 1);
  std::printf("longest tick: %lld ms of work on the window thread; folder nodes built in %lld ms in all\n",
              static_cast<long long>(w.Runs().MaxTickWorkMs()),
              static_cast<long long>(w.Runs().TreeBuildMs()));
  std::printf("resident memory: %.1f MiB before, %.1f MiB after (%.0f bytes per entry, core and window)\n",
              before, after, n ? (after - before) * 1048576.0 / double(n) : 0.0);
  return 0;
}

// A contents search of `dir` in a shown window: the seconds it took, or -1 when it did not end.
double RunContentsSearch(TFormMain& w, const char* dir, const char* filename, const char* text, bool caseSensitive) {
  w.ApplicationInFront = [] { return true; };
  w.show();
  QApplication::processEvents();
  w.findChild<QLineEdit*>("edtFilenameSubstring")->setText(filename);
  w.findChild<QLineEdit*>("edtDirectoryEdit")->setText(QString::fromLocal8Bit(dir));
  w.findChild<QLineEdit*>("edFileContents")->setText(QString::fromUtf8(text));
  w.findChild<QCheckBox*>("cbCaseSensitive")->setChecked(caseSensitive);
  QElapsedTimer t;
  t.start();
  QSignalSpy done(&w, &TFormMain::DiskSearchFinished);
  w.DiskSearch();
  if (!done.wait(600000)) {
    std::fprintf(stderr, "the search did not end\n");
    return -1;
  }
  return t.elapsed() / 1000.0;
}

int Contents(const char* dir, const char* text, bool caseSensitive) {
  TFormMain w;
  const double secs = RunContentsSearch(w, dir, "", text, caseSensitive);
  if (secs < 0) return 1;
  std::printf("contents search of %s for \"%s\"%s in the window: %.3f s, %zu entries found, %zu files matching\n",
              dir, text, caseSensitive ? " (case sensitive)" : "", secs, w.State().AllEntries.Count(),
              w.State().ViewEntries.Count());
  return 0;
}

double Ms(QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Shows `page` of `tabs` and paints it: the milliseconds until it is painted.
double ShowPage(QTabWidget* tabs, QWidget* page) {
  QElapsedTimer t;
  t.start();
  tabs->show();
  tabs->setCurrentWidget(page);
  QApplication::processEvents();
  page->repaint();
  QPixmap painted = page->grab();
  return painted.isNull() ? -1 : Ms(t);
}

int Log(const char* dir, const char* text) {
  TFormMain w;
  w.resize(1280, 800);
  // Binary files skipped: each one is a "skipping binary file" line on the Log page.
  if (auto* binary = w.findChild<QAction*>("cbSearchBinary")) binary->setChecked(false);
  const double secs = RunContentsSearch(w, dir, "*", text, false);
  if (secs < 0) return 1;
  QApplication::processEvents();
  auto* log = w.findChild<QAbstractItemView*>("lbLog");
  auto* tabs = w.findChild<QTabWidget*>("pagecontrol_Bottom");
  auto* page = w.findChild<QWidget*>("tsLog");
  if (!log || !log->model() || !tabs || !page || tabs->indexOf(page) < 0) {
    std::fprintf(stderr, "no Log page (lbLog, pagecontrol_Bottom, tsLog)\n");
    return 1;
  }
  std::printf("contents search of %s for \"%s\" in the window, binary files skipped: %.3f s\n", dir, text,
              secs);
  std::printf("monitor ticks: %d, longest gap between two ticks: %lld ms, longest tick: %lld ms of work\n",
              w.Runs().Ticks(), static_cast<long long>(w.Runs().MaxTickGapMs()),
              static_cast<long long>(w.Runs().MaxTickWorkMs()));
  std::printf("files matching: %zu\n", w.State().ViewEntries.Count());
  std::printf("log rows: %d\n", log->model()->rowCount());

  // The bottom pages with room to show a few rows.
  tabs->show();
  if (auto* split = qobject_cast<QSplitter*>(tabs->parentWidget())) {
    QList<int> sizes = split->sizes();
    const int i = split->indexOf(tabs);
    int total = 0;
    for (int s : sizes) total += s;
    if (i >= 0 && sizes.size() == 2 && total > 300 && sizes[i] < 200) {
      sizes[i] = 200;
      sizes[1 - i] = total - 200;
      split->setSizes(sizes);
    }
  }
  // Another page first (or none shown), so the switch shows the Log page anew.
  auto away = [&] {
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->widget(i) != page) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        tabs->grab();
        return;
      }
    tabs->hide();
    QApplication::processEvents();
  };
  away();
  std::printf("Log page shown (%d rows): %.1f ms\n", log->model()->rowCount(), ShowPage(tabs, page));
  away();
  std::printf("Log page shown again: %.1f ms\n", ShowPage(tabs, page));
  return 0;
}

const char* const kWords[] = {"report", "holiday", "invoice", "song",     "draft", "photo",
                              "notes",  "backup",  "live",    "mix",      "final", "video",
                              "readme", "data",    "plan",    "Übersicht"};
const char* const kExts[] = {".txt", ".mp3", ".jpg", ".pdf", ".log", ".cpp", ".md", ".wav"};

void Fill(TRunState& s, size_t n) {
  std::mt19937 rng(42);
  const std::string* path = nullptr;
  for (size_t i = 0; i < n; ++i) {
    if (i % 20 == 0) {
      std::string p = "/data/" + std::string(kWords[rng() % 16]) + "/" + std::to_string(i / 20) + "/" +
                      kWords[rng() % 16];
      path = s.AllEntries.InternPath(p);
    }
    bool dir = rng() % 10 == 0;
    std::string name = std::string(kWords[rng() % 16]) + " " + std::to_string(rng() % 100000) +
                       (dir ? "" : kExts[rng() % 8]);
    s.AllEntries.Append(name, path, dir ? 0 : int64_t(rng() % 10000000), 40000 + (rng() % 9000), 0,
                        dir ? kAttrDirectory : kAttrArchive);
  }
}

int Million(size_t n) {
  TFormMain w;
  w.ApplicationInFront = [] { return true; };
  w.resize(1280, 800);
  w.show();
  QApplication::processEvents();
  TRunState& s = w.State();
  double rss0 = RssMiB();
  Fill(s, n);
  double rss1 = RssMiB();
  std::printf("%zu entries in AllEntries: %.1f MiB resident for the entries (%.0f bytes per entry)\n", n,
              rss1 - rss0, (rss1 - rss0) * 1048576.0 / double(n));

  // The core alone.
  TRefinePlan plan;
  std::string error;
  TSearchFormState f;
  f.Filename = "invoice";
  PrepareRefine(f, {}, "", TRefineSender::RunButton, 0, -1, -1, plan, error);
  QElapsedTimer t;
  t.start();
  TRefineResult r = ComputeRefine(plan, s.AllEntries, TSortSpec(), nullptr);
  std::printf("core: refine, filename \"invoice\": %.0f ms (%zu kept)\n", Ms(t), r.View.size());
  TViewOptions o;
  o.ResultsFilter = "mp3 -live";
  PrepareRefine({}, o, "", TRefineSender::ResultsFilter, 0, -1, -1, plan, error);
  t.start();
  r = ComputeRefine(plan, s.AllEntries, TSortSpec(), nullptr);
  std::printf("core: results filter \"mp3 -live\": %.0f ms (%zu kept)\n", Ms(t), r.View.size());
  std::vector<TFileEntryX*> all;
  for (size_t i = 0; i < n; ++i) all.push_back(&s.AllEntries[i]);
  TSortSpec byName;
  byName.Column = kSortFilename;
  t.start();
  SortEntries(all, byName);
  std::printf("core: sort by Filename: %.0f ms\n", Ms(t));
  TSortSpec bySize;
  bySize.Column = kSortSize;
  t.start();
  SortEntries(all, bySize);
  std::printf("core: sort by Size: %.0f ms\n", Ms(t));

  t.start();
  SortEntries(all, byName);
  std::printf("core: sort by Filename again (from Size order): %.0f ms\n", Ms(t));

  // Memory of a full view: ViewEntries (core) and what the list view adds on top.
  malloc_trim(0);
  double rss2 = RssMiB();
  s.ViewEntries.Assign(all);
  double rss3 = RssMiB();
  w.ResultsModel()->ResetRows(s.ViewEntries.Count());
  QApplication::processEvents();
  double rss4 = RssMiB();
  std::printf(
      "memory of a view of %zu rows: ViewEntries %.1f bytes per row, the list view %.1f bytes per row\n", n,
      (rss3 - rss2) * 1048576.0 / double(n), (rss4 - rss3) * 1048576.0 / double(n));
  w.ResultsModel()->ResetRows(0);
  s.ViewEntries.Clear();

  // Through the window: from the command to the rebuilt list.
  auto* filter = w.findChild<QLineEdit*>("edListViewFilter");
  t.start();
  w.RefineRun(TRefineSender::ResultsFilter);  // empty filter: every entry into the view
  WaitFor(&w, SIGNAL(RebuildFinished()), 60000);
  std::printf("window: rebuild showing all %zu entries: %.0f ms\n", w.ResultsModel()->Rows(), Ms(t));
  t.start();
  filter->setText("mp3 -live");  // the 100 ms timer, then the rebuild
  WaitFor(&w, SIGNAL(RebuildFinished()), 60000);
  std::printf("window: results filter \"mp3 -live\" (100 ms timer included): %.0f ms (%zu rows)\n", Ms(t),
              w.ResultsModel()->Rows());
  filter->clear();
  WaitFor(&w, SIGNAL(RebuildFinished()), 60000);
  t.start();
  w.SortByColumn(kSortFilename);
  WaitFor(&w, SIGNAL(RebuildFinished()), 60000);
  std::printf("window: sort by Filename (%zu rows): %.0f ms\n", w.ResultsModel()->Rows(), Ms(t));
  w.EnterRefineMode();
  w.findChild<QLineEdit*>("edtFilenameSubstring_x")->setText("invoice");
  t.start();
  w.RefineRun(TRefineSender::RunButton);
  WaitFor(&w, SIGNAL(RebuildFinished()), 60000);
  std::printf("window: refine, filename \"invoice\" (sorted by Filename): %.0f ms (%zu rows)\n", Ms(t),
              w.ResultsModel()->Rows());
  w.findChild<QLineEdit*>("edtFilenameSubstring_x")->clear();
  w.RefineRun(TRefineSender::RunButton);
  WaitFor(&w, SIGNAL(RebuildFinished()), 60000);

  // Painting while scrolling: jumps across the whole list, each frame painted at once.
  auto* list = w.findChild<QTableView*>("lvMainResults");
  QScrollBar* bar = list->verticalScrollBar();
  std::mt19937 rng(7);
  QPixmap frame(list->viewport()->size());
  double worst = 0, total = 0;
  const int frames = 200;
  for (int i = 0; i < frames; ++i) {
    bar->setValue(int(rng() % uint32_t(std::max(1, bar->maximum()))));
    QElapsedTimer p;
    p.start();
    list->viewport()->render(&frame);
    double ms = Ms(p);
    worst = std::max(worst, ms);
    total += ms;
  }
  std::printf(
      "window: %d scroll positions over %zu rows, %d rows a frame: %.2f ms a frame on average, %.2f ms "
      "worst\n",
      frames, w.ResultsModel()->Rows(),
      list->viewport()->height() / list->verticalHeader()->defaultSectionSize(), total / frames, worst);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "monitor" && argc > 2) return Monitor(argv[2]);
  if (mode == "contents" && argc > 3)
    return Contents(argv[2], argv[3], argc > 4 && std::string(argv[4]) == "case");
  if (mode == "log" && argc > 3) return Log(argv[2], argv[3]);
  if (mode == "million") return Million(argc > 2 ? size_t(std::stoull(argv[2])) : 1000000);
  std::fprintf(
      stderr,
      "usage: lodexa_gui_bench monitor DIR | contents DIR TEXT [case] | log DIR TEXT | million [N]\n");
  return 2;
}
