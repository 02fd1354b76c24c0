// The icons and the missing-file marks of the results rows: icons by file type from the icon
// theme, looked up once per type off the window thread; rows whose file went away turn missing
// (Aux -2) when painted after a status round, unless status checks are off or the row is marked
// 100. Runs offscreen with the Adwaita icons.
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QtTest>
#include <chrono>
#include <map>

#include "byte_text.h"
#include "form_main.h"
#include "gui/results/file_status_service.h"
#include "gui/results/icon_service.h"
#include "gui/results/results_model.h"
#include "search/run_state.h"
#include "test_util.h"
#include "window_test_util.h"

using namespace lodexa;

namespace {

constexpr int kWait = 20000;

QImage IconImage(const QIcon& icon) {
  return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The theme's icon `name` as Qt finds it in the system's data folders (the offscreen platform
// gives Qt only its resource folder).
QImage ThemeImage(const QString& name) {
  const QStringList saved = QIcon::themeSearchPaths();
  QStringList folders;
  for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    folders << d + "/icons";
  QIcon::setThemeSearchPaths(folders);
  const QImage image = IconImage(QIcon::fromTheme(name));
  QIcon::setThemeSearchPaths(saved);
  return image;
}

}  // namespace

class ResultsRowsTest : public QObject, protected test::TWindowFixture {
  Q_OBJECT

 private:
  std::string files_;

  std::string F(const char* name) { return files_ + "/" + name; }

  void Search() {
    Find<QLineEdit>("edtFilenameSubstring")->setText("*");
    Find<QLineEdit>("edtDirectoryEdit")->setText(BytesToQString(files_));
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    QTest::mouseClick(Find<QPushButton>("bSearch"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
  }
  TFileEntryX* Entry(const char* name) {
    TResultsModel* m = w_->ResultsModel();
    for (int r = 0; r < m->rowCount(); ++r)
      if (m->data(m->index(r, 1), Qt::DisplayRole).toString() == name) return m->EntryAt(r);
    return nullptr;
  }
  // Paints the list now, as the screen would.
  void Paint() { Find<QTableView>("lvMainResults")->viewport()->grab(); }

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    const std::string d = dir_->Path();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(d + "/config"));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(d + "/cache"));
    files_ = d + "/files";
  }
  void cleanup() {
    w_.reset();
    dir_.reset();
  }

  // Every type gets the theme's icon of its MIME type (the type's own icon name, else the generic
  // one); names of one extension in any case share one lookup and one icon.
  void iconsComeFromTheThemeOncePerType() {
    TRunState state;
    const std::string* path = state.AllEntries.InternPath(files_);
    // name, directory, the theme icon expected
    const std::vector<std::tuple<const char*, bool, const char*>> rows = {
        {"a.txt", false, "text-x-generic"},        {"B.TXT", false, "text-x-generic"},
        {"page.html", false, "text-html"},         {"song.mp3", false, "audio-x-generic"},
        {"Photo.PNG", false, "image-x-generic"},   {"docs", true, "folder"},
        {"README", false, "application-x-generic"}};
    std::vector<TFileEntryX*> view;
    for (const auto& [name, dir, icon] : rows)
      view.push_back(
          &state.AllEntries.Append(name, path, 1, 45000, 45000, dir ? kAttrDirectory : kAttrArchive));
    state.ViewEntries.Assign(view);
    TResultsModel m(state);
    m.StatusChecksEnabled = [] { return false; };
    m.ResetRows(view.size());
    auto icon = [&m](int row) {
      return m.data(m.index(row, kSortFilename), Qt::DecorationRole).value<QIcon>();
    };

    // Nothing is known yet: every row is painted without an icon and its type queued.
    for (int r = 0; r < int(rows.size()); ++r) QVERIFY(icon(r).isNull());
    QSignalSpy arrived(&m, &TResultsModel::dataChanged);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (int r = 0; r < int(rows.size()); ++r)
            if (icon(r).isNull()) return false;
          return true;
        }(),
        kWait);
    QVERIFY(!arrived.isEmpty());
    // .txt (both cases), .html, .mp3, .png, the folder and the name without an extension.
    QCOMPARE(m.Icons().Lookups(), size_t(6));
    for (int r = 0; r < int(rows.size()); ++r) {
      const QImage expected = ThemeImage(std::get<2>(rows[size_t(r)]));
      QVERIFY2(!expected.isNull(), std::get<2>(rows[size_t(r)]));
      QVERIFY2(IconImage(icon(r)) == expected, std::get<0>(rows[size_t(r)]));
    }
    QCOMPARE(icon(0).cacheKey(), icon(1).cacheKey());

    // Another .txt file is painted with the icon at once: no request, no worker round.
    view.push_back(&state.AllEntries.Append("c.Txt", path, 1, 45000, 45000, kAttrArchive));
    state.ViewEntries.Assign(view);
    m.SetRowCount(view.size());
    const QIcon third = icon(int(view.size()) - 1);
    QVERIFY(!third.isNull());
    QCOMPARE(third.cacheKey(), icon(0).cacheKey());
    QCOMPARE(m.Icons().Pending(), size_t(0));
    QCoreApplication::processEvents();
    QCOMPARE(m.Icons().Lookups(), size_t(6));
  }

  // The window's list gets its icons by painting alone.
  void paintedRowsGetIcons() {
    test::WriteFile(F("notes.txt"), "x");
    test::WriteFile(F("sub/inner.txt"), "x");
    MakeWindow();
    w_->show();
    Search();
    TResultsModel* m = w_->ResultsModel();
    QCOMPARE(m->rowCount(), 3);
    auto allIcons = [&] {
      Paint();
      for (int r = 0; r < m->rowCount(); ++r)
        if (m->data(m->index(r, kSortFilename), Qt::DecorationRole).value<QIcon>().isNull()) return false;
      return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allIcons(), kWait);
    // The folder and .txt.
    QCOMPARE(m->Icons().Lookups(), size_t(2));
  }

  // A file deleted while shown turns missing at a paint after a status round; with status checks
  // off it never does, and a row marked 100 is never asked about.
  void deletedFileTurnsMissing() {
    test::WriteFile(F("keep.txt"), "x");
    test::WriteFile(F("gone.txt"), "x");
    test::WriteFile(F("marked.txt"), "x");
    MakeWindow();
    TResultsModel* m = w_->ResultsModel();
    TFileStatusService& status = m->FileStatus();
    // Every answer is old at once: each paint asks again (instead of after 2 seconds).
    status.SetMaxAge(std::chrono::milliseconds(0));
    bool checks = false;
    m->StatusChecksEnabled = [&checks] { return checks; };
    w_->show();
    Search();
    TFileEntryX* keep = Entry("keep.txt");
    TFileEntryX* gone = Entry("gone.txt");
    TFileEntryX* marked = Entry("marked.txt");
    QVERIFY(keep && gone && marked);
    marked->SetAux(kAuxCleanupCandidate);

    // Checks off (a catalog database is open): nothing is asked, nothing turns missing.
    QVERIFY(::unlink(F("gone.txt").c_str()) == 0);
    QVERIFY(::unlink(F("marked.txt").c_str()) == 0);
    for (int i = 0; i < 3; ++i) {
      Paint();
      QCoreApplication::processEvents();
    }
    for (int r = 0; r < m->rowCount(); ++r)
      for (int role : {int(Qt::UserRole), int(Qt::BackgroundRole), int(Qt::ForegroundRole)})
        m->data(m->index(r, kSortFilename), role);
    QCOMPARE(status.Queued(), size_t(0));
    QCOMPARE(gone->GetAux(), kAuxPlain);

    // Checks on: the next paints ask, a round finds the file gone and the list repaints.
    checks = true;
    QSignalSpy rounds(&status, &TFileStatusService::RoundFinished);
    // Painting never waits for the disk: the first answer is "exists", with the path queued.
    int goneRow = -1;
    for (int r = 0; r < m->rowCount(); ++r)
      if (m->EntryAt(r) == gone) goneRow = r;
    QCOMPARE(m->data(m->index(goneRow, kSortFilename), Qt::UserRole).toInt(), kAuxPlain);
    QCOMPARE(status.Queued(), size_t(1));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          Paint();
          return gone->GetAux() == kAuxMissing;
        }(),
        kWait);
    // The round that found it told the window.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(rounds.begin(), rounds.end(), [](const QList<QVariant>& r) { return r.at(0).toBool(); }),
        kWait);
    // A round after that one, so that a wrongly asked row would have been answered.
    const qsizetype seen = rounds.count();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          Paint();
          return rounds.count() > seen;
        }(),
        kWait);
    QCOMPARE(keep->GetAux(), kAuxPlain);
    QCOMPARE(marked->GetAux(), kAuxCleanupCandidate);
    // The missing row keeps its mark (it is not asked about again), even if the file comes back.
    test::WriteFile(F("gone.txt"), "back");
    const size_t queuedNow = status.Queued();
    QCOMPARE(m->data(m->index(goneRow, kSortFilename), Qt::UserRole).toInt(), kAuxMissing);
    QCOMPARE(gone->GetAux(), kAuxMissing);
    QCOMPARE(status.Queued(), queuedNow);
  }

  // The model's workers end with it: a model destroyed with questions queued returns at once and
  // leaves nothing behind (a crash or a hang here is the failure).
  void workersEndWithTheModel() {
    TRunState state;
    const std::string* path = state.AllEntries.InternPath(files_);
    std::vector<TFileEntryX*> view;
    for (int i = 0; i < 500; ++i)
      view.push_back(&state.AllEntries.Append("f" + std::to_string(i) + ".e" + std::to_string(i), path, 1,
                                              45000, 45000, kAttrArchive));
    state.ViewEntries.Assign(view);
    for (int round = 0; round < 5; ++round) {
      auto m = std::make_unique<TResultsModel>(state);
      m->ResetRows(view.size());
      for (int r = 0; r < int(view.size()); ++r) {
        m->data(m->index(r, kSortFilename), Qt::DecorationRole);
        m->data(m->index(r, kSortFilename), Qt::UserRole);
      }
      QVERIFY(m->Icons().Pending() + m->Icons().Lookups() > 0);
      m.reset();
      // Batches posted by the workers before the end are dropped with the model.
      QCoreApplication::processEvents();
    }
  }
};

LODEXA_WINDOW_TEST_MAIN(ResultsRowsTest)
#include "results_rows_test.moc"
