// The "Preview Images" page: pictures shown at the thumbnail height and never enlarged, the tile
// limit, the error tile, the freedesktop thumbnail cache (names, keys, modes, reuse in both
// directions, stale entries made again), a new round dropping the old one's queue, the tiles'
// mouse, keys and menu, and the page shown by the preview for a selection of pictures. Pictures
// are made with QImage::save in a temporary folder; XDG_CACHE_HOME points into it. Runs offscreen.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QtTest>

#include "app/prompter.h"
#include "byte_text.h"
#include "form_main.h"
#include "gui/bottom/preview_panel.h"
#include "gui/bottom/thumbnail_loader.h"
#include "gui/bottom/thumbnails_page.h"
#include "gui/results/results_model.h"
#include "test_util.h"
#include "window_test_util.h"

using namespace lodexa;

namespace {

constexpr int kWait = 30000;

// A picture with some content: a colour wash, a frame and a diagonal.
QImage Picture(int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  QPainter p(&image);
  p.setPen(QPen(color.darker(180), std::max(1, std::min(w, h) / 40)));
  p.drawRect(0, 0, w - 1, h - 1);
  p.drawLine(0, 0, w - 1, h - 1);
  return image;
}

void SavePicture(const std::string& path, int w, int h, QColor color = QColor(40, 90, 200)) {
  test::MakeDirs(path.substr(0, path.rfind('/')));
  const QString file = QString::fromStdString(path);
  QVERIFY2(Picture(w, h, color).save(file, QFileInfo(file).suffix().toUpper() == "ICO" ? "ICO" : nullptr),
           path.c_str());
}

// The colour at the middle of the upper-left quarter, away from the frame and the diagonal.
QColor Sample(const QImage& image) { return image.pixelColor(image.width() / 4, image.height() * 3 / 4); }

int Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

}  // namespace

class ThumbnailsTest : public QObject, protected test::TWindowFixture {
  Q_OBJECT

 private:
  std::string files_, cache_;
  std::unique_ptr<TScriptedPrompter> pagePrompter_;
  std::unique_ptr<TThumbnailsPage> page_;

  std::string F(const std::string& name) { return files_ + "/" + name; }

  // The page alone, shown in a window of its own.
  TThumbnailsPage& Page() {
    if (!page_) {
      pagePrompter_ = std::make_unique<TScriptedPrompter>();
      page_ = std::make_unique<TThumbnailsPage>(*pagePrompter_);
      page_->resize(900, page_->PreferredHeight());
      page_->show();
    }
    return *page_;
  }
  // A round, waited for until every tile has its picture.
  void ShowAll(const std::vector<std::string>& paths) {
    TThumbnailsPage& page = Page();
    page.ShowImages(paths);
    QTRY_VERIFY_WITH_TIMEOUT(page.Waiting() == 0, kWait);
  }
  // The cache file of `path` in the size folder `folder`, named independently of the page: the
  // MD5 of the file's URI as QUrl writes it.
  std::string CacheFile(const std::string& path, const char* folder) {
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded();
    return cache_ + "/thumbnails/" + folder + "/" +
           QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString() + ".png";
  }
  // A cache entry as a file manager would leave it: `image` with the keys for `path`.
  void WriteCacheEntry(const std::string& path, const char* folder, QImage image, int64_t mtime,
                       const QString& uri = {}) {
    image.setText(
        "Thumb::URI",
        uri.isEmpty() ? QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded) : uri);
    image.setText("Thumb::MTime", QString::number(mtime));
    const std::string file = CacheFile(path, folder);
    test::MakeDirs(file.substr(0, file.rfind('/')));
    QVERIFY(image.save(QString::fromStdString(file), "PNG"));
  }
  static int64_t MTime(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : -1;
  }

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    const std::string d = dir_->Path();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(d + "/config"));
    cache_ = d + "/cache";
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache_));
    files_ = d + "/files";
  }
  void cleanup() {
    page_.reset();
    pagePrompter_.reset();
    w_.reset();
    dir_.reset();
  }

  void picturesKeepTheHeightAndAreNeverEnlarged_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("small stays small") << "small.png" << QSize(40, 40) << 150 << QSize(40, 40);
    QTest::newRow("wide") << "wide.png" << QSize(3000, 1500) << 150 << QSize(300, 150);
    QTest::newRow("tall") << "tall.bmp" << QSize(600, 1200) << 150 << QSize(75, 150);
    QTest::newRow("exactly the height") << "exact.png" << QSize(90, 150) << 150 << QSize(90, 150);
    QTest::newRow("photo") << "photo.jpg" << QSize(1600, 1200) << 150 << QSize(200, 150);
    QTest::newRow("photo, upper case") << "PHOTO2.JPEG" << QSize(4000, 3000) << 300 << QSize(400, 300);
    QTest::newRow("icon") << "app.ico" << QSize(64, 64) << 50 << QSize(50, 50);
    QTest::newRow("height below the range") << "low.png" << QSize(400, 400) << 10 << QSize(50, 50);
    QTest::newRow("height above the range") << "high.png" << QSize(1000, 500) << 900 << QSize(600, 300);
  }
  void picturesKeepTheHeightAndAreNeverEnlarged() {
    QFETCH(QString, name);
    QFETCH(QSize, picture);
    QFETCH(int, height);
    QFETCH(QSize, shown);
    const std::string path = F(name.toStdString());
    SavePicture(path, picture.width(), picture.height());
    Page().SetThumbnailHeight(height);
    ShowAll({path});
    QCOMPARE(Page().TileCount(), 1);
    TThumbnailTile* tile = Page().Tile(0);
    QVERIFY(!tile->Failed());
    QCOMPARE(tile->PictureSize(), shown);
    QCOMPARE(tile->FileName(), name);
    // Screen readers are told the size too.
    QCOMPARE(tile->accessibleDescription(),
             QString("picture %1 x %2").arg(shown.width()).arg(shown.height()));
    // The tile holds the picture area (at the page's height) and the caption.
    QVERIFY(tile->height() >= Page().ThumbnailHeight() + tile->fontMetrics().height());
    QVERIFY(tile->width() >= shown.width());
  }

  // 250 pictures with the largest number at its default: 200 tiles and one message.
  void theTileLimitIsTold() {
    std::vector<std::string> paths;
    SavePicture(F("p0.png"), 4, 3);
    const std::string bytes = test::ReadFile(F("p0.png"));
    for (int i = 0; i < 250; ++i) {
      paths.push_back(F("p" + std::to_string(i) + ".png"));
      if (i > 0) test::WriteFile(paths.back(), bytes);
    }
    QCOMPARE(Page().ShowImages(paths), 200);
    QCOMPARE(Page().TileCount(), 200);
    QCOMPARE(pagePrompter_->Messages, std::vector<std::string>{"cannot add more than 200 frames"});
    QCOMPARE(Page().Tile(199)->Path(), paths[199]);
    // Another largest number.
    pagePrompter_->Messages.clear();
    Page().SetMaxTiles(7);
    QCOMPARE(Page().ShowImages(paths), 7);
    QCOMPARE(pagePrompter_->Messages, std::vector<std::string>{"cannot add more than 7 frames"});
    // Below the limit, nothing is said.
    pagePrompter_->Messages.clear();
    QCOMPARE(Page().ShowImages({paths[0], paths[1]}), 2);
    QVERIFY(pagePrompter_->Messages.empty());
    QTRY_VERIFY_WITH_TIMEOUT(Page().Waiting() == 0, kWait);
  }

  void unreadableFilesGetTheErrorPicture() {
    SavePicture(F("good.png"), 300, 150);
    test::WriteFile(F("broken.png"), "not a picture at all");
    test::WriteFile(F("empty.jpg"), "");
    // A JPEG cut short after its header.
    SavePicture(F("whole.jpg"), 800, 600);
    test::WriteFile(F("cut.jpg"), test::ReadFile(F("whole.jpg")).substr(0, 300));
    QSignalSpy loaded(&Page(), &TThumbnailsPage::RoundLoaded);
    ShowAll({F("broken.png"), F("good.png"), F("empty.jpg"), F("cut.jpg")});
    QCOMPARE(loaded.count(), 1);
    const bool failed[] = {true, false, true, true};
    for (int i = 0; i < 4; ++i) {
      TThumbnailTile* tile = Page().Tile(i);
      QVERIFY2(tile->Loaded(), qPrintable(tile->FileName()));
      QCOMPARE(tile->Failed(), failed[i]);
      QVERIFY(!tile->PictureSize().isEmpty());
    }
    QCOMPARE(Page().Tile(1)->PictureSize(), QSize(300, 150));
    // Every failed tile shows the one error picture.
    QCOMPARE(Page().Tile(0)->PictureSize(), Page().Tile(2)->PictureSize());
    QCOMPARE(Page().Tile(0)->accessibleDescription(), QString("the picture cannot be read"));
    // Nothing is kept in the cache for them.
    QVERIFY(!QFileInfo::exists(QString::fromStdString(CacheFile(F("broken.png"), "normal"))));
  }

  // A new thumbnail goes into the size folder that fits it, under the MD5 of the file's URI, with
  // the keys file managers read; the next round reads it instead of the picture.
  void theCacheIsWrittenAndReused() {
    // A name that needs percent-encoding; shown at 225 x 150: the "large" (256) folder.
    const std::string path = F("my photo #1 \xC3\xA9t\xC3\xA9.png");
    SavePicture(path, 600, 400, QColor(30, 160, 60));
    ShowAll({path});
    const TThumbnailLoader& loader = Page().Loader();
    QCOMPARE(loader.Decoded(), size_t(1));
    QCOMPARE(loader.CacheHits(), size_t(0));
    QCOMPARE(Page().Tile(0)->PictureSize(), QSize(225, 150));

    const std::string file = CacheFile(path, "large");
    QVERIFY2(QFileInfo::exists(QString::fromStdString(file)), file.c_str());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(CacheFile(path, "normal"))));
    QImageReader reader(QString::fromStdString(file), "png");
    const QImage thumb = reader.read();
    QCOMPARE(thumb.size(), QSize(256, 171));
    QCOMPARE(thumb.text("Thumb::URI").toUtf8(),
             QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded());
    QCOMPARE(thumb.text("Thumb::MTime"), QString::number(MTime(path)));
    QCOMPARE(thumb.text("Thumb::Size"), QString::number(test::ReadFile(path).size()));
    QCOMPARE(thumb.text("Thumb::Image::Width"), QString("600"));
    QCOMPARE(thumb.text("Thumb::Image::Height"), QString("400"));
    QCOMPARE(Sample(thumb), QColor(30, 160, 60));
    QCOMPARE(Mode(file), 0600);
    QCOMPARE(Mode(cache_ + "/thumbnails"), 0700);
    QCOMPARE(Mode(cache_ + "/thumbnails/large"), 0700);
    // No temporary file is left behind.
    QCOMPARE(QDir(QString::fromStdString(cache_ + "/thumbnails/large")).entryList(QDir::Files).size(), 1);

    // The second round reads the cache: nothing decoded, the same picture.
    Page().Clear();
    ShowAll({path});
    QCOMPARE(loader.Decoded(), size_t(1));
    QCOMPARE(loader.CacheHits(), size_t(1));
    QCOMPARE(Page().Tile(0)->PictureSize(), QSize(225, 150));
  }

  // A cache entry left by another program is used when it matches the file; one that is stale,
  // names another file or is too small for the height is made again from the picture.
  void cachedThumbnailsCountOnlyWhenTheyMatch_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("used");
    QTest::newRow("matching") << "matching" << true;
    QTest::newRow("matching, in a larger folder") << "larger" << true;
    QTest::newRow("other modification time") << "mtime" << false;
    QTest::newRow("other file") << "uri" << false;
    QTest::newRow("too small for the height") << "small" << false;
  }
  void cachedThumbnailsCountOnlyWhenTheyMatch() {
    QFETCH(QString, entry);
    QFETCH(bool, used);
    // The picture is blue; the entries the other program left are red.
    const std::string path = F("holiday.png");
    SavePicture(path, 800, 600, QColor(20, 40, 220));
    const QColor red(220, 30, 30);
    const int64_t mtime = MTime(path);
    if (entry == "matching")
      WriteCacheEntry(path, "large", Picture(256, 192, red), mtime);
    else if (entry == "larger")
      WriteCacheEntry(path, "x-large", Picture(512, 384, red), mtime);
    else if (entry == "mtime")
      WriteCacheEntry(path, "large", Picture(256, 192, red), mtime - 100);
    else if (entry == "uri")
      WriteCacheEntry(path, "large", Picture(256, 192, red), mtime, "file:///somewhere/else.png");
    else
      WriteCacheEntry(path, "normal", Picture(128, 96, red), mtime);

    ShowAll({path});
    const TThumbnailLoader& loader = Page().Loader();
    TThumbnailTile* tile = Page().Tile(0);
    QCOMPARE(tile->PictureSize(), QSize(200, 150));
    QCOMPARE(loader.CacheHits(), size_t(used ? 1 : 0));
    QCOMPARE(loader.Decoded(), size_t(used ? 0 : 1));
    // The page shows the entry's picture, or the file's.
    // A point of the picture away from its frame and diagonal (the picture starts 5 pixels in).
    const QImage shown = tile->grab().toImage();
    QCOMPARE(shown.pixelColor(5 + 50, 5 + 110), used ? red : QColor(20, 40, 220));
    if (!used) {
      // Made again, with the right keys, in the folder that fits.
      const QImage made(QString::fromStdString(CacheFile(path, "large")));
      QCOMPARE(made.text("Thumb::MTime"), QString::number(mtime));
      QCOMPARE(Sample(made), QColor(20, 40, 220));
    }
  }

  // A new round drops what the old one still had queued: the old tiles are gone, none of their
  // pictures is handed over, and the queue holds only the new round's items.
  void aNewRoundDropsTheOldOne() {
    Page().SetWorkerThreads(1);
    // Large PNG files (no faster decoding at a smaller size), one picture under many names.
    SavePicture(F("big0.png"), 2400, 1800);
    const std::string bytes = test::ReadFile(F("big0.png"));
    std::vector<std::string> first;
    for (int i = 0; i < 20; ++i) {
      first.push_back(F("big" + std::to_string(i) + ".png"));
      if (i > 0) test::WriteFile(first.back(), bytes);
    }
    std::vector<std::string> second;
    for (int i = 0; i < 3; ++i) {
      second.push_back(F("small" + std::to_string(i) + ".png"));
      SavePicture(second.back(), 60, 40, QColor(200, 200, 40));
    }
    std::vector<std::string> handedOver;
    connect(&Page(), &TThumbnailsPage::TileLoaded, this,
            [this, &handedOver](int tile) { handedOver.push_back(Page().Tile(tile)->Path()); });

    Page().ShowImages(first);
    QPointer<TThumbnailTile> oldTile = Page().Tile(5);
    QCOMPARE(Page().ShowImages(second), 3);
    QVERIFY(Page().Loader().Queued() <= second.size());
    QVERIFY(oldTile.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(Page().Waiting() == 0, kWait);
    QCOMPARE(handedOver, second);
    // At most the one picture being made when the round changed was decoded.
    QVERIFY2(Page().Loader().Decoded() <= second.size() + 1,
             qPrintable(QString::number(Page().Loader().Decoded())));
    // Nothing of the old round comes later.
    QCoreApplication::processEvents();
    QCOMPARE(handedOver, second);
  }

  // A click selects a tile (the one selected before is not any more); a double click or Enter
  // asks to open its file; the menu's commands ask for the selected tile's file.
  void tilesAnswerTheMouseKeysAndMenu() {
    std::vector<std::string> paths;
    for (const char* name : {"one.png", "two.png", "three.png"}) {
      paths.push_back(F(name));
      SavePicture(paths.back(), 120, 90);
    }
    ShowAll(paths);
    TThumbnailsPage& page = Page();
    QSignalSpy open(&page, &TThumbnailsPage::OpenRequested);
    QSignalSpy locate(&page, &TThumbnailsPage::LocateRequested);
    QSignalSpy locateHere(&page, &TThumbnailsPage::LocateInLodexaRequested);

    QTest::mouseClick(page.Tile(1), Qt::LeftButton);
    QVERIFY(page.Tile(1)->Selected());
    QTest::mouseClick(page.Tile(0), Qt::LeftButton);
    QVERIFY(page.Tile(0)->Selected());
    QVERIFY(!page.Tile(1)->Selected());
    QCOMPARE(page.SelectedTile(), 0);
    QVERIFY(open.isEmpty());

    QTest::mouseDClick(page.Tile(2), Qt::LeftButton);
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.takeFirst().at(0).toString(), BytesToQString(paths[2]));

    // Keys: Left moves the selection, Enter opens.
    page.Tile(2)->setFocus();
    QTest::keyClick(page.Tile(2), Qt::Key_Left);
    QCOMPARE(page.SelectedTile(), 1);
    QTest::keyClick(page.Tile(1), Qt::Key_Return);
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.takeFirst().at(0).toString(), BytesToQString(paths[1]));

    // The menu, for the selected tile.
    const QStringList captions = [&] {
      QStringList c;
      for (QAction* a : page.TileMenu()->actions()) c << a->text();
      return c;
    }();
    QCOMPARE(captions, QStringList({"Open / Execute", "Open File Location", "Open File Location (Lodexa)"}));
    page.SelectTile(2);
    page.TileMenu()->findChild<QAction*>("ActionImageLocate")->trigger();
    page.TileMenu()->findChild<QAction*>("ActionImageLocateInLodexa")->trigger();
    page.TileMenu()->findChild<QAction*>("ActionImageOpen")->trigger();
    QCOMPARE(locate.count(), 1);
    QCOMPARE(locate.at(0).at(0).toString(), BytesToQString(paths[2]));
    QCOMPARE(locateHere.count(), 1);
    QCOMPARE(locateHere.at(0).at(0).toString(), BytesToQString(paths[2]));
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.at(0).at(0).toString(), BytesToQString(paths[2]));
  }

  // In the window: a selection with pictures shows "Preview Images" with the tiles of the pictures
  // that exist, in list order; without any that exists the pages are hidden; a selection without
  // pictures shows the text preview and drops the tiles.
  void theWindowShowsSelectedPictures() {
    SavePicture(F("a.png"), 300, 200);
    SavePicture(F("b.jpg"), 640, 480);
    SavePicture(F("gone.png"), 30, 30);
    test::WriteFile(F("notes.txt"), "hello there\n");
    MakeWindow();
    w_->show();
    Find<QLineEdit>("edtFilenameSubstring")->setText("*");
    Find<QLineEdit>("edtDirectoryEdit")->setText(BytesToQString(files_));
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    QTest::mouseClick(Find<QPushButton>("bSearch"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QVERIFY(::unlink(F("gone.png").c_str()) == 0);

    TResultsModel* m = w_->ResultsModel();
    auto* list = Find<QTableView>("lvMainResults");
    auto select = [&](const QStringList& names) {
      list->clearSelection();
      for (int r = 0; r < m->rowCount(); ++r)
        if (names.contains(m->data(m->index(r, 1), Qt::DisplayRole).toString()))
          list->selectionModel()->select(QItemSelection(m->index(r, 0), m->index(r, 7)),
                                         QItemSelectionModel::Select);
    };
    auto* tabs = Find<QTabWidget>("pagecontrol_Bottom");
    TThumbnailsPage& page = w_->Preview().Thumbnails();
    QCOMPARE(Find<TThumbnailsPage>("tsPreviewImages"), &page);
    QCOMPARE(tabs->tabText(tabs->indexOf(&page)), QString("Preview Images"));

    select({"notes.txt", "gone.png", "b.jpg", "a.png"});
    QTRY_VERIFY_WITH_TIMEOUT(tabs->isVisible() && tabs->currentWidget() == &page && page.TileCount() == 2,
                             kWait);
    std::vector<std::string> shown = {page.Tile(0)->Path(), page.Tile(1)->Path()};
    std::vector<std::string> inList;
    for (int r = 0; r < m->rowCount(); ++r) {
      const std::string p = FullPath(*m->EntryAt(r));
      if (p == F("a.png") || p == F("b.jpg")) inList.push_back(p);
    }
    QCOMPARE(shown, inList);
    QTRY_VERIFY_WITH_TIMEOUT(page.Waiting() == 0, kWait);
    // The pages are high enough for whole tiles.
    QVERIFY(page.ScrollArea()->viewport()->height() >= page.Tile(0)->height());

    // Only a picture that is gone: nothing to show.
    select({"gone.png"});
    QTRY_VERIFY_WITH_TIMEOUT(!tabs->isVisible(), kWait);
    QCOMPARE(page.TileCount(), 0);

    // Pictures again, then text: the text preview, and the tiles are dropped.
    Find<QLineEdit>("edFileContents")->setText("hello");
    select({"a.png"});
    QTRY_VERIFY_WITH_TIMEOUT(tabs->isVisible() && page.TileCount() == 1, kWait);
    select({"notes.txt"});
    QTRY_VERIFY_WITH_TIMEOUT(tabs->isVisible() && tabs->currentWidget() == Find<QWidget>("tsContentResults"),
                             kWait);
    QCOMPARE(page.TileCount(), 0);
  }
};

LODEXA_WINDOW_TEST_MAIN(ThumbnailsTest)
#include "thumbnails_test.moc"
