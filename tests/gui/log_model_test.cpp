// The bounded log model of the Log page and the Messages panel: appends wait for a flush, a flush
// changes the rows in one insertion and at most one removal, the oldest lines go beyond the bound
// with a note row that counts them, in both row orders; clearing; byte strings that are not UTF-8;
// the list view that follows new lines only while it shows the end. Runs offscreen.
#include "gui/bottom/log_model.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "byte_text.h"
#include "window_test_util.h"

using namespace lodexa;
using TOrder = TLogModel::TOrder;

Q_DECLARE_METATYPE(TLogModel::TOrder)

namespace {

QString LineText(int i) { return QString("line %1").arg(i); }

// Appends lines first..last-1, as one byte-string batch or one QString at a time.
void AppendLines(TLogModel& model, int first, int last, bool asBytes) {
  if (asBytes) {
    std::vector<std::string> lines;
    for (int i = first; i < last; ++i) lines.push_back(LineText(i).toStdString());
    model.Append(lines);
  } else {
    for (int i = first; i < last; ++i) model.Append(LineText(i));
  }
}

// The rows a view holds when it follows only the model's signals (the data of inserted and changed
// rows read when they are announced), and how many signals of each kind came.
class TMirror : public QObject {
 public:
  explicit TMirror(TLogModel* model) : model_(model) {
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
      ++inserts;
      for (int r = first; r <= last; ++r) rows.insert(r, Text(r));
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
      ++removals;
      rows.remove(first, last - first + 1);
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
              for (int r = topLeft.row(); r <= bottomRight.row(); ++r) rows[r] = Text(r);
            });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
      ++resets;
      rows = model_->Lines();
    });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { ++layoutChanges; });
  }
  void ResetCounts() { inserts = removals = resets = layoutChanges = 0; }

  QStringList rows;
  int inserts = 0, removals = 0, resets = 0, layoutChanges = 0;

 private:
  QString Text(int row) const { return model_->index(row).data(Qt::DisplayRole).toString(); }
  TLogModel* model_;
};

// The rows expected after lines 0..total-1 went through a model of `maxLines`.
QStringList ExpectedRows(TOrder order, int maxLines, int total) {
  const int dropped = std::max(0, total - maxLines);
  QStringList lines;
  for (int i = dropped; i < total; ++i) lines << LineText(i);
  if (order == TOrder::NewestFirst) std::reverse(lines.begin(), lines.end());
  if (dropped == 0) return lines;
  const QString note = TLogModel::DroppedNote(size_t(dropped));
  if (order == TOrder::OldestFirst)
    lines.prepend(note);
  else
    lines.append(note);
  return lines;
}

}  // namespace

class LogModelTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }

  void appendsReachTheRowsOnlyAtFlush_data() {
    QTest::addColumn<TOrder>("order");
    QTest::addColumn<bool>("asBytes");
    QTest::newRow("oldest first, strings") << TOrder::OldestFirst << false;
    QTest::newRow("oldest first, bytes") << TOrder::OldestFirst << true;
    QTest::newRow("newest first, strings") << TOrder::NewestFirst << false;
    QTest::newRow("newest first, bytes") << TOrder::NewestFirst << true;
  }
  void appendsReachTheRowsOnlyAtFlush() {
    QFETCH(TOrder, order);
    QFETCH(bool, asBytes);
    TLogModel model(5000, order);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TMirror mirror(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    AppendLines(model, 0, 1000, asBytes);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.Queued(), size_t(1000));
    QCOMPARE(inserted.count(), 0);

    QVERIFY(model.Flush());
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted[0][1].toInt(), 0);
    QCOMPARE(inserted[0][2].toInt(), 999);
    QCOMPARE(mirror.removals + mirror.resets + mirror.layoutChanges, 0);
    QCOMPARE(model.Queued(), size_t(0));
    QCOMPARE(model.LineCount(), 1000);
    QCOMPARE(model.Lines(), ExpectedRows(order, 5000, 1000));
    QCOMPARE(mirror.rows, model.Lines());

    // Nothing queued: nothing changes.
    QVERIFY(!model.Flush());
    QCOMPARE(inserted.count(), 1);

    // The next batch lands at the end where new lines arrive, again in one insertion.
    AppendLines(model, 1000, 1010, asBytes);
    QCOMPARE(model.rowCount(), 1000);
    QVERIFY(model.Flush());
    QCOMPARE(inserted.count(), 2);
    const int first = order == TOrder::OldestFirst ? 1000 : 0;
    QCOMPARE(inserted[1][1].toInt(), first);
    QCOMPARE(inserted[1][2].toInt(), first + 9);
    QCOMPARE(model.Lines(), ExpectedRows(order, 5000, 1010));
    QCOMPARE(mirror.rows, model.Lines());
    QCOMPARE(mirror.removals + mirror.resets + mirror.layoutChanges, 0);
  }

  // Each inner list is one flush: its chunks are appended in turn, byte strings and QStrings
  // alternating, then the model is flushed.
  void theBoundKeepsTheNewestLines_data() {
    QTest::addColumn<TOrder>("order");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QList<QList<int>>>("flushes");
    QTest::addColumn<QString>("note");
    for (TOrder order : {TOrder::OldestFirst, TOrder::NewestFirst}) {
      const char* o = order == TOrder::OldestFirst ? "oldest first" : "newest first";
      QTest::addRow("%s, several flushes", o)
          << order << 100 << QList<QList<int>>{{60}, {60}, {60}, {70}} << "(150 older lines dropped)";
      QTest::addRow("%s, one flush over the bound", o)
          << order << 100 << QList<QList<int>>{{40}, {210}} << "(150 older lines dropped)";
      QTest::addRow("%s, queue bound, one batch", o)
          << order << 100 << QList<QList<int>>{{250}} << "(150 older lines dropped)";
      QTest::addRow("%s, queue bound, mixed appends", o)
          << order << 100 << QList<QList<int>>{{30, 120, 50, 50}} << "(150 older lines dropped)";
      QTest::addRow("%s, queue and held lines both dropped", o)
          << order << 100 << QList<QList<int>>{{90}, {70, 90}} << "(150 older lines dropped)";
      QTest::addRow("%s, exactly full", o) << order << 100 << QList<QList<int>>{{50}, {50}} << "";
      QTest::addRow("%s, thousands", o)
          << order << 10 << QList<QList<int>>{{5000}, {3000, 4355}} << "(12,345 older lines dropped)";
      QTest::addRow("%s, millions", o)
          << order << 3 << QList<QList<int>>{{1234567, 3}} << "(1,234,567 older lines dropped)";
    }
  }
  void theBoundKeepsTheNewestLines() {
    QFETCH(TOrder, order);
    QFETCH(int, maxLines);
    QFETCH(QList<QList<int>>, flushes);
    QFETCH(QString, note);
    TLogModel model(size_t(maxLines), order);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TMirror mirror(&model);
    int total = 0;
    bool asBytes = true;
    for (const QList<int>& chunks : flushes) {
      const QStringList before = model.Lines();
      for (int n : chunks) {
        AppendLines(model, total, total + n, asBytes);
        total += n;
        asBytes = !asBytes;
        QVERIFY(model.Queued() <= size_t(maxLines));
      }
      QCOMPARE(model.Lines(), before);
      const bool noteBefore = model.Dropped() > 0;
      mirror.ResetCounts();
      QVERIFY(model.Flush());
      // One insertion of the new lines (and one of the note row when it appears), one removal
      // at most, never a reset.
      const bool noteAppeared = !noteBefore && model.Dropped() > 0;
      QCOMPARE(mirror.inserts, noteAppeared ? 2 : 1);
      QVERIFY(mirror.removals <= 1);
      QCOMPARE(mirror.resets + mirror.layoutChanges, 0);
      QCOMPARE(model.Queued(), size_t(0));
      QCOMPARE(model.Lines(), ExpectedRows(order, maxLines, total));
      QCOMPARE(mirror.rows, model.Lines());
    }
    const int kept = std::min(total, maxLines);
    QCOMPARE(model.LineCount(), kept);
    QCOMPARE(model.Dropped(), size_t(total - kept));
    QCOMPARE(model.rowCount(), note.isEmpty() ? kept : kept + 1);
    // The newest line and the note row at their ends.
    const int last = model.rowCount() - 1;
    if (order == TOrder::OldestFirst) {
      QCOMPARE(model.Line(kept - 1), LineText(total - 1));
      QCOMPARE(model.index(last).data().toString(), LineText(total - 1));
      if (!note.isEmpty()) QCOMPARE(model.index(0).data().toString(), note);
    } else {
      QCOMPARE(model.Line(0), LineText(total - 1));
      QCOMPARE(model.index(0).data().toString(), LineText(total - 1));
      if (!note.isEmpty()) QCOMPARE(model.index(last).data().toString(), note);
    }
    if (!note.isEmpty())
      QCOMPARE(model.index(order == TOrder::OldestFirst ? 0 : last).data(Qt::ToolTipRole), note);
  }

  void clearForgetsLinesQueueAndDropped_data() {
    QTest::addColumn<TOrder>("order");
    QTest::newRow("oldest first") << TOrder::OldestFirst;
    QTest::newRow("newest first") << TOrder::NewestFirst;
  }
  void clearForgetsLinesQueueAndDropped() {
    QFETCH(TOrder, order);
    TLogModel model(100, order);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TMirror mirror(&model);
    AppendLines(model, 0, 250, true);
    QVERIFY(model.Flush());
    AppendLines(model, 250, 400, false);  // queued, some of it dropped from the queue
    mirror.ResetCounts();
    model.Clear();
    QCOMPARE(mirror.resets, 1);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.LineCount(), 0);
    QCOMPARE(model.Queued(), size_t(0));
    QCOMPARE(model.Dropped(), size_t(0));
    QVERIFY(!model.Flush());
    QCOMPARE(model.rowCount(), 0);
    // A fresh start: no note, no old line.
    model.Append(QString("after"));
    QVERIFY(model.Flush());
    QCOMPARE(model.Lines(), QStringList{"after"});
    QCOMPARE(mirror.rows, model.Lines());
  }

  void byteStringsThatAreNotUtf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readable");
    QTest::newRow("lone 0xFF") << QByteArray("\xff") << "";
    QTest::newRow("Latin-1 name") << QByteArray("skipping binary file: /d/caf\xe9.bin")
                                  << "skipping binary file: /d/caf";
    QTest::newRow("cut sequence") << QByteArray("ab\xe2\x82") << "ab";
    QTest::newRow("encoded surrogate") << QByteArray("x \xed\xa0\x80 y") << "x ";
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf/etc") << "";
    QTest::newRow("valid text") << QByteArray("gr\xc3\xbc\xc3\x9f")
                                << QString::fromUtf8("gr\xc3\xbc\xc3\x9f");
  }
  void byteStringsThatAreNotUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readable);
    TLogModel model(10, TOrder::OldestFirst);
    const std::string line = bytes.toStdString();
    model.Append(std::vector<std::string>{"before", line, "after"});
    QVERIFY(model.Flush());
    QCOMPARE(model.rowCount(), 3);
    const QString shown = model.index(1).data(Qt::DisplayRole).toString();
    QVERIFY(!shown.isEmpty());
    QVERIFY(shown.startsWith(readable));
    // Every byte is kept: the text goes back to the same bytes.
    QCOMPARE(QStringToBytes(shown), line);
    QCOMPARE(model.Line(0), QString("before"));
    QCOMPARE(model.Line(2), QString("after"));
  }

  // The view follows the new lines while it shows the end where they arrive, and keeps still
  // when scrolled away.
  void viewFollowsTheEndOnlyWhileAtIt_data() {
    QTest::addColumn<TOrder>("order");
    QTest::newRow("oldest first") << TOrder::OldestFirst;
    QTest::newRow("newest first") << TOrder::NewestFirst;
  }
  void viewFollowsTheEndOnlyWhileAtIt() {
    QFETCH(TOrder, order);
    TLogModel model(300, order);
    auto window = std::make_unique<QWidget>();
    QListView* view = MakeLogView(&model, "lbLog", window.get());
    QCOMPARE(window->findChild<QListView*>("lbLog"), view);
    QCOMPARE(view->model(), &model);
    QVERIFY(view->uniformItemSizes());
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    view->setGeometry(0, 0, 200, 120);
    window->resize(200, 120);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QScrollBar* bar = view->verticalScrollBar();
    const bool oldestFirst = order == TOrder::OldestFirst;
    auto newestVisible = [&] {
      const int row = oldestFirst ? model.rowCount() - 1 : 0;
      return view->viewport()->rect().intersects(view->visualRect(model.index(row)));
    };

    AppendLines(model, 0, 200, false);
    QVERIFY(model.Flush());
    QCoreApplication::processEvents();
    QVERIFY(bar->maximum() > 0);
    QVERIFY(LogViewAtEnd(view, &model));
    QVERIFY(newestVisible());

    // Scrolled away from the end: new lines (and dropped old ones) do not move it to the end.
    bar->setValue(oldestFirst ? bar->minimum() : bar->maximum());
    QVERIFY(!LogViewAtEnd(view, &model));
    AppendLines(model, 200, 400, true);
    QVERIFY(model.Flush());
    QCoreApplication::processEvents();
    QVERIFY(!LogViewAtEnd(view, &model));
    QVERIFY(!newestVisible());

    // Back at the end: it follows again, through the note row's arrival and later flushes.
    if (oldestFirst)
      view->scrollToBottom();
    else
      view->scrollToTop();
    QVERIFY(LogViewAtEnd(view, &model));
    for (int i = 0; i < 3; ++i) {
      AppendLines(model, 400 + 50 * i, 450 + 50 * i, i % 2 == 0);
      QVERIFY(model.Flush());
      QCoreApplication::processEvents();
      QVERIFY(LogViewAtEnd(view, &model));
      QVERIFY(newestVisible());
    }
    QCOMPARE(model.index(oldestFirst ? model.rowCount() - 1 : 0).data().toString(), LineText(549));

    // After a clear the view starts at the end again.
    bar->setValue(oldestFirst ? bar->minimum() : bar->maximum());
    model.Clear();
    AppendLines(model, 0, 200, true);
    QVERIFY(model.Flush());
    QCoreApplication::processEvents();
    QVERIFY(LogViewAtEnd(view, &model));
    QVERIFY(newestVisible());
  }
};

LODEXA_WINDOW_TEST_MAIN(LogModelTest)
#include "log_model_test.moc"
