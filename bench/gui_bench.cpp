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
//                                  scrolling, with the icons of 40 file types; memory the window
//                                  adds per entry
//   lodexa_gui_bench thumbs [N]    N (default 1,000) JPEG photos of 1600 x 1200 in a temporary
//                                  folder, listed by a disk search and all selected: the time until
//                                  the first screen of thumbnails is painted and until all are
//                                  there, with an empty thumbnail cache and again with it filled,
//                                  and the longest gap of the window thread's event loop meanwhile
//                                  (the cache is a temporary folder too)
//   lodexa_gui_bench settings [N]  a settings file with every option set and 100 directory groups
//                                  of 5 paths: the time to read it and apply it to a new window
//                                  (OpenSettings, which also builds both group menus), N times
//                                  (default 21), each time and the median
#include <malloc.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app_settings.h"
#include "app/prompter.h"
#include "app/refine_run.h"
#include "byte_text.h"
#include "gui/options/options_panel.h"
#include "form_main.h"
#include "gui/bottom/preview_panel.h"
#include "gui/bottom/thumbnail_loader.h"
#include "gui/bottom/thumbnails_page.h"
#include "gui/results/icon_service.h"
#include "gui/results/results_model.h"
#include "gui/run/search_runs.h"
#include "results/sort.h"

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
// 40 file types, so that painting while scrolling draws many different icons.
const char* const kExts[] = {".txt",  ".mp3",  ".jpg",  ".pdf",  ".log",  ".cpp", ".md",  ".wav",
                             ".png",  ".html", ".docx", ".xlsx", ".zip",  ".gz",  ".py",  ".sh",
                             ".json", ".xml",  ".csv",  ".iso",  ".mkv",  ".mp4", ".odt", ".svg",
                             ".ttf",  ".deb",  ".c",    ".h",    ".java", ".rs",  ".go",  ".ini",
                             ".conf", ".bak",  ".tmp",  ".flac", ".ogg",  ".gif", ".bmp", ".webp"};
constexpr uint32_t kExtCount = uint32_t(std::size(kExts));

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
                       (dir ? "" : kExts[rng() % kExtCount]);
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

  // Painting while scrolling: jumps across the whole list, each frame painted at once, with the
  // rows' icons. The first screen asks the icon worker for its types; the frames after it are
  // painted from the icon cache (the icon batches and file-status rounds land between frames).
  auto* list = w.findChild<QTableView*>("lvMainResults");
  TResultsModel* model = w.ResultsModel();
  QScrollBar* bar = list->verticalScrollBar();
  QPixmap frame(list->viewport()->size());
  const int visibleRows = list->viewport()->height() / list->verticalHeader()->defaultSectionSize();
  auto rowsWithIcons = [&] {
    int with = 0;
    const int top = list->rowAt(0);
    for (int r = top; r >= 0 && r < top + visibleRows && r < model->rowCount(); ++r)
      with += !model->data(model->index(r, kSortFilename), Qt::DecorationRole).value<QIcon>().isNull();
    return with;
  };
  t.start();
  list->viewport()->render(&frame);
  while (rowsWithIcons() < std::min(visibleRows, model->rowCount()) && t.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  std::printf("window: icons of the first screen (%d rows) painted after %.1f ms, %zu icon lookups\n",
              visibleRows, Ms(t), model->Icons().Lookups());
  std::mt19937 rng(7);
  double worst = 0, total = 0;
  int withIcons = 0, painted = 0;
  const int frames = 200;
  for (int i = 0; i < frames; ++i) {
    bar->setValue(int(rng() % uint32_t(std::max(1, bar->maximum()))));
    QApplication::processEvents();
    QElapsedTimer p;
    p.start();
    list->viewport()->render(&frame);
    double ms = Ms(p);
    worst = std::max(worst, ms);
    total += ms;
    withIcons += rowsWithIcons();
    painted += std::min(visibleRows, model->rowCount() - std::max(0, list->rowAt(0)));
  }
  std::printf(
      "window: %d scroll positions over %zu rows, %d rows a frame, with icons: %.2f ms a frame on average, "
      "%.2f ms worst; %d of %d rows drawn with an icon; %zu icon lookups in all\n",
      frames, model->Rows(), visibleRows, total / frames, worst, withIcons, painted,
      model->Icons().Lookups());
  return 0;
}

// N photos of 1600 x 1200 (a colour wash, shapes and fine detail, so that they compress like
// photos) written as JPEG files by all processors.
void MakePhotos(const std::string& dir, size_t n) {
  QDir().mkpath(QString::fromStdString(dir));
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned k = 0; k < threads; ++k)
    workers.emplace_back([&dir, n, k, threads] {
      std::mt19937 rng(k + 1);
      for (size_t i = k; i < n; i += threads) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        const QColor a = QColor::fromHsv(int(rng() % 360), 160, 220),
                     b = QColor::fromHsv(int(rng() % 360), 200, 90);
        QLinearGradient wash(0, 0, 1600, 1200);
        wash.setColorAt(0, a);
        wash.setColorAt(1, b);
        QPainter p(&image);
        p.fillRect(image.rect(), wash);
        p.setRenderHint(QPainter::Antialiasing);
        for (int e = 0; e < 40; ++e) {
          p.setBrush(QColor::fromHsv(int(rng() % 360), int(rng() % 255), int(rng() % 255), 160));
          p.setPen(Qt::NoPen);
          p.drawEllipse(QPointF(rng() % 1600, rng() % 1200), 20 + rng() % 200, 20 + rng() % 200);
        }
        for (int y = 0; y < 1200; y += 3)
          for (int x = int(rng() % 3); x < 1600; x += 7)
            image.setPixel(x, y, image.pixel(x, y) ^ (rng() & 0x1F1F1F));
        p.end();
        char name[32];
        std::snprintf(name, sizeof name, "/photo%05zu.jpg", i);
        image.save(QString::fromStdString(dir + name), "JPEG", 85);
      }
    });
  for (std::thread& t : workers) t.join();
}

// All the rows selected (or none), and the preview's round: the first screen of tiles painted with
// their pictures, then all tiles loaded; the longest gap of a 10 ms timer meanwhile.
void ThumbnailRound(TFormMain& w, const char* what) {
  TThumbnailsPage& page = w.Preview().Thumbnails();
  QScrollArea* area = page.ScrollArea();
  QElapsedTimer clock, sinceTick;
  double worstGap = 0;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    worstGap = std::max(worstGap, Ms(sinceTick));
    sinceTick.start();
  });
  const size_t decoded = page.Loader().Decoded(), hits = page.Loader().CacheHits();
  auto firstScreenPainted = [&] {
    if (page.TileCount() == 0 || !page.isVisible()) return false;
    const int left = area->horizontalScrollBar()->value(), right = left + area->viewport()->width();
    for (int i = 0; i < page.TileCount(); ++i) {
      TThumbnailTile* tile = page.Tile(i);
      if (tile->x() >= right) break;
      if (tile->geometry().right() >= left && !tile->PicturePainted()) return false;
    }
    return true;
  };
  clock.start();
  sinceTick.start();
  ticker.start();
  w.SelectAllResults();
  double roundStart = -1, firstScreen = -1;
  while (clock.elapsed() < 600000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (roundStart < 0 && page.TileCount() > 0) roundStart = Ms(clock);
    if (firstScreen < 0 && firstScreenPainted()) firstScreen = Ms(clock);
    if (firstScreen >= 0 && page.Waiting() == 0) break;
  }
  const double all = Ms(clock);
  ticker.stop();
  std::printf(
      "thumbnails, %s: %d tiles; round started %.0f ms after \"select all\" (300 ms preview timer "
      "included); first screen painted %.0f ms after the round started; all tiles %.0f ms after it; "
      "longest event-loop gap %.1f ms; %zu pictures decoded, %zu read from the cache\n",
      what, page.TileCount(), roundStart, firstScreen - roundStart, all - roundStart, worstGap,
      page.Loader().Decoded() - decoded, page.Loader().CacheHits() - hits);
}

int Thumbs(size_t n) {
  QDir temp(QDir::tempPath() + "/lodexa-thumbs-bench-" + QString::number(QCoreApplication::applicationPid()));
  temp.mkpath(".");
  // Thumbnails go to a cache of this run only.
  const std::string root = temp.absolutePath().toStdString();
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  QElapsedTimer t;
  t.start();
  MakePhotos(root + "/photos", n);
  std::printf("%zu JPEG photos of 1600 x 1200 written in %.1f s\n", n, Ms(t) / 1000);

  TFormMain w;
  w.ApplicationInFront = [] { return true; };
  w.resize(1280, 800);
  w.show();
  QApplication::processEvents();
  w.findChild<QLineEdit*>("edtFilenameSubstring")->setText("*.jpg");
  w.findChild<QLineEdit*>("edtDirectoryEdit")->setText(QString::fromStdString(root + "/photos"));
  QSignalSpy done(&w, &TFormMain::DiskSearchFinished);
  w.DiskSearch();
  if (!done.wait(600000)) {
    std::fprintf(stderr, "the search did not end\n");
    return 1;
  }
  TThumbnailsPage& page = w.Preview().Thumbnails();
  page.SetMaxTiles(int(n));
  std::printf("thumbnail height %d, %d worker threads, %zu rows listed\n", page.ThumbnailHeight(),
              page.Loader().Threads(), w.ResultsModel()->Rows());
  ThumbnailRound(w, "empty cache");
  // No selection: the tiles go; then the same selection again reads the cache.
  w.findChild<QTableView*>("lvMainResults")->clearSelection();
  QElapsedTimer wait;
  wait.start();
  while (page.TileCount() > 0 && wait.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  ThumbnailRound(w, "cache filled");
  temp.removeRecursively();
  return 0;
}

}  // namespace

int Settings(int runs) {
  const QString dir = QDir::tempPath() + "/lodexa_settings_bench_" + QString::number(getpid());
  QDir().mkpath(dir);
  const std::string path = QStringToBytes(dir) + "/lodexa.ini";
  TAppSettings s = DefaultAppSettings();
  for (int i = 0; i < 100; ++i) {
    std::string lines;
    for (int k = 0; k < 5; ++k) lines += "/srv/volume" + std::to_string(i) + "/folder" + std::to_string(k) + "\n";
    StoreDirectoryGroup(s.DirectoryGroups, -1, "group " + std::to_string(i), lines);
  }
  s.SizeInKb = true;
  s.CustomColumnWidths = true;
  s.ColumnWidths = "rowid=0::Filename=300::Path=400::Size=90::Created=130::Modified=130::Attributes=70::Aux=40::";
  s.ShowAttributesColumn = false;
  s.SearchContentsAliases = "a>>>alpha\r\nb>>>beta";
  for (int i = 0; i < 40; ++i) s.History.push_back("/home/user/destination" + std::to_string(i));
  for (int i = 0; i < 20; ++i) s.DatabaseDirectories.push_back("/home/user/catalogs" + std::to_string(i));
  std::string error;
  if (!TAppSettingsFile(path).Save(s, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    TScriptedPrompter prompter;
    TFormMain w(&prompter);
    QElapsedTimer t;
    t.start();
    w.OpenSettings(path);
    times.push_back(Ms(t));
    if (w.Options().Settings().DirectoryGroups.size() != 100 || !prompter.Messages.empty()) {
      std::fprintf(stderr, "the settings were not read\n");
      return 1;
    }
  }
  for (double ms : times) std::printf("read+apply %.2f ms\n", ms);
  std::sort(times.begin(), times.end());
  std::printf("settings file %lld bytes, 100 groups: median %.2f ms of %d runs\n",
              (long long)QFileInfo(QString::fromStdString(path)).size(), times[times.size() / 2], runs);
  QDir(dir).removeRecursively();
  return 0;
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "monitor" && argc > 2) return Monitor(argv[2]);
  if (mode == "contents" && argc > 3)
    return Contents(argv[2], argv[3], argc > 4 && std::string(argv[4]) == "case");
  if (mode == "log" && argc > 3) return Log(argv[2], argv[3]);
  if (mode == "million") return Million(argc > 2 ? size_t(std::stoull(argv[2])) : 1000000);
  if (mode == "thumbs") return Thumbs(argc > 2 ? size_t(std::stoull(argv[2])) : 1000);
  if (mode == "settings") return Settings(argc > 2 ? std::stoi(argv[2]) : 21);
  std::fprintf(
      stderr,
      "usage: lodexa_gui_bench monitor DIR | contents DIR TEXT [case] | log DIR TEXT | million [N] | "
      "thumbs [N] | settings [N]\n");
  return 2;
}
