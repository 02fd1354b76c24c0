// The application icon: every size drawn for the icon theme is in it, each a real picture of that
// size (not a blank), and the window shows it. Runs offscreen.
#include "app_icon.h"

#include <QApplication>
#include <QImage>
#include <QtTest>

#include "window_test_util.h"

using namespace lodexa;

class AppIconTest : public QObject {
  Q_OBJECT

 private slots:
  void HoldsEverySizeOfTheTheme() {
    const QIcon icon = LodexaAppIcon();
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
      QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    QCOMPARE(sizes.size(), 8);
  }

  void EachSizeIsADrawing() {
    const QIcon icon = LodexaAppIcon();
    for (const QSize& size : icon.availableSizes()) {
      const QImage image = icon.pixmap(size).toImage();
      QCOMPARE(image.size(), size);
      // The blue tile fills the middle; the corners stay transparent.
      const QColor middle = image.pixelColor(size.width() / 2, size.height() * 7 / 8);
      QVERIFY2(middle.alpha() == 255 && middle.blue() > middle.red(), qPrintable(middle.name()));
      QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }
  }

  void TheWindowShowsIt() {
    QApplication::setWindowIcon(LodexaAppIcon());
    QWidget window;
    const QImage shown = window.windowIcon().pixmap(QSize(48, 48)).toImage();
    const QImage drawn = LodexaAppIcon().pixmap(QSize(48, 48)).toImage();
    QCOMPARE(shown, drawn);
  }
};

LODEXA_WINDOW_TEST_MAIN(AppIconTest)
#include "app_icon_test.moc"
