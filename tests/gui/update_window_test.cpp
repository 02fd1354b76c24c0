// The Help menu, the about box and the Live Update window against a feed served by the test on
// 127.0.0.1: newer, equal and older versions, malformed answers, a server that never answers,
// downloads that pass or fail their SHA-256, a cancelled download, the background check and the
// removal of the download at the next start. Runs offscreen.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <random>

#include "app/update_check.h"
#include "base/line_file.h"
#include "catalog/database_file.h"
#include "gui/help/about_dialog.h"
#include "gui/help/help_menu.h"
#include "gui/help/update_window.h"
#include "local_http_server.h"
#include "platform/checksum.h"
#include "test_util.h"
#include "window_test_util.h"

using namespace lodexa;
using lodexa::test::FindControl;

namespace {

// Drives the real Help menu and Live Update window against a local HTTP server and checks what the
// user would see, what reached the server and what was left on disk. A test first calls Setup(),
// which builds the window and redirects its feed address, version, timing and paths, then puts
// answers on the server and starts a check. CheckThroughMenu(), NewerWithPackage() and Download()
// build on each other and block until the matching signal arrives. Effects outside the window are
// recorded instead of performed: messages and questions in prompter_, desktop actions in desktop_,
// opened links in openedUrls_.
constexpr int kWait = 20000;
// Given to the window as the running version, so results do not depend on the build under test.
// Feed versions are judged against it: build:6 is newer, build:5 equal, build:4 older.
constexpr const char* kLocal = "1.0.0 build:5";

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The standard fixes the output of mt19937, so a seed gives the same bytes on every run and a
// failure can be repeated. The mask keeps the low 8 bits of each draw.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::string Feed(const std::string& version, const std::string& url = "", const std::string& sha = "",
                 int64_t size = -1, const std::string& notes = "") {
  std::string s = "[latest version]\r\n" + version + "\r\n";
  if (size >= 0) s += "[size]\r\n" + std::to_string(size) + "\r\n";
  if (!url.empty()) s += "[url]\r\n" + url + "\r\n";
  if (!sha.empty()) s += "[sha256]\r\n" + sha + "\r\n";
  if (!notes.empty()) s += "[release notes]\r\n" + notes + "\r\n";
  return s;
}

}  // namespace

class UpdateWindowTest : public QObject, protected test::TWindowFixture {
  Q_OBJECT

  std::unique_ptr<test::TLocalHttpServer> server_;
  // Belongs to the main window as its child, so it is valid only while w_ lives. Setup() looks it
  // up again for the new window.
  THelpMenu* help_ = nullptr;
  // Filled by the OpenUrl replacement that CheckThroughMenu() installs, so no browser starts
  // during the tests.
  std::vector<QUrl> openedUrls_;

  // This path and Marker() go into the window's options and later into CleanUpUpdateMarker(). Both
  // uses must agree, or the clean-up would look in another place than the download. They need dir_
  // to be set.
  std::string Updates() { return dir_->Path() + "/updates"; }
  std::string Marker() { return dir_->Path() + "/lodexa.delete_temp"; }

  // The Help menu of a new window pointed at the test's feed, with short waits between attempts.
  void Setup(const std::string& feedPath = "/feed") {
    // cleanup() does not reset dir_, so the previous test's folder object is released here, after
    // its window and server have gone.
    dir_ = std::make_unique<test::TempDir>();
    server_ = std::make_unique<test::TLocalHttpServer>();
    MakeWindow();
    help_ = w_->findChild<THelpMenu*>("HelpMenu");
    QVERIFY(help_);
    // An empty path gives an empty feed address, which the window takes as "not configured". The
    // address is copied into the lambda, which outlives this call.
    const std::string feed = feedPath.empty() ? "" : server_->Url(feedPath);
    help_->FeedUrl = [feed] { return feed; };
    help_->Options.LocalVersion = kLocal;
    // The first number is how many attempts a failing check makes: failedChecks() sets 3 and
    // counts 3 requests.
    help_->Options.Timing = {4, 0, 5000};
    help_->Options.DownloadFolder = Updates();
    help_->Options.MarkerPath = Marker();
    // The background check has its own timing, apart from the menu's, and gives up after 2
    // attempts. backgroundCheckOpensOnlyForNewer() counts on that number.
    help_->BackgroundTiming = {2, 0, 5000};
    openedUrls_.clear();
  }
  // Help, "Check for Updates..." through the menu, until the check has ended.
  TUpdateWindow* CheckThroughMenu() {
    QMenu* menu = Find<QMenu>("menuHelp");
    QAction* check = FindControl<QAction>(menu, "ActionCheckForUpdates");
    check->trigger();
    TUpdateWindow* win = help_->UpdateWindow();
    // QVERIFY expands to a plain return and does not compile in a function that returns a value,
    // so the helpers here stop the program with qFatal instead.
    if (!win) qFatal("no Live Update window");
    win->OpenUrl = [this](const QUrl& url) {
      openedUrls_.push_back(url);
      return true;
    };
    // The spy is made after the trigger because the window does not exist before it. This works as
    // long as the check ends from the event loop: wait() counts only signals that arrive while it
    // runs, so one emitted inside trigger() would lead to a timeout.
    QSignalSpy spy(win, &TUpdateWindow::CheckFinished);
    if (!spy.wait(kWait)) qFatal("the check did not end");
    return win;
  }
  template <typename T>
  T* In(QWidget* win, const char* name) {
    return FindControl<T>(win, name);
  }
  // A newer version whose package the server holds; the feed gives `sha` (the package's own by default).
  TUpdateWindow* NewerWithPackage(const std::string& name, const std::string& bytes, std::string sha = "*") {
    // "*" cannot be a real checksum, so it marks the default. Any other value goes into the feed
    // as it is, which lets a test announce a wrong hash.
    if (sha == "*") sha = Sha256Hex(bytes);
    server_->Set("/pkg/" + name, {200, bytes});
    server_->Set("/feed", {200, Feed("1.0.1 build:6", server_->Url("/pkg/" + name), sha,
                                      static_cast<int64_t>(bytes.size()))});
    TUpdateWindow* win = CheckThroughMenu();
    if (win->Outcome() != TUpdateOutcome::Newer) qFatal("expected a newer version");
    return win;
  }
  // Returns the signal's first argument, true when the file passed its checksum. Use it only for
  // downloads that really start; one refused at the click is tested by clicking the button
  // directly, since wait() needs a signal that comes later.
  bool Download(TUpdateWindow* win) {
    QSignalSpy spy(win, &TUpdateWindow::DownloadFinished);
    In<QPushButton>(win, "bDownload")->click();
    if (!spy.wait(kWait)) qFatal("the download did not end");
    return spy.at(0).at(0).toBool();
  }

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }
  void cleanup() {
    // The window goes first, so that nothing in it is still talking to the server when that is
    // destroyed.
    w_.reset();
    server_.reset();
  }

  void helpMenuAndAbout() {
    Setup();
    QMenuBar* bar = w_->menuBar();
    QAction* last = bar->actions().last();
    QCOMPARE(last->menu(), Find<QMenu>("menuHelp"));
    QStringList texts;
    for (QAction* a : last->menu()->actions())
      if (!a->isSeparator()) texts << a->text();
    QCOMPARE(texts, QStringList({"Check for Updates...", "About"}));

    FindControl<QAction>(last->menu(), "ActionAbout")->trigger();
    TAboutDialog* about = help_->About();
    QVERIFY(about && about->isVisible());
    const QString version = FindControl<QLabel>(about, "lblVersion")->text();
    QCOMPARE(version.toStdString(), LodexaVersionText());
    QVERIFY2(QRegularExpression("^\\d+\\.\\d+\\.\\d+ build:\\d+$").match(version).hasMatch(), qPrintable(version));
    // The about box shows the version built into the program, not the kLocal value set in Options.
    // The macros are string literals, joined by the compiler.
    QCOMPARE(version, QString(LODEXA_VERSION " build:" LODEXA_BUILD_NUMBER));
  }

  void answersOfTheFeed_data() {
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("color");
    QTest::addColumn<bool>("download");
    QTest::newRow("newer") << "1.0.0 build:6" << "New version available" << "red" << true;
    QTest::newRow("equal") << "1.0.0 build:5" << "You already have the latest version" << "green" << false;
    QTest::newRow("older") << "1.0.0 build:4" << "You are using a special pre-release version" << "blue" << false;
    // The version number weighs more than the build: 1.1.0 beats 1.0.0 although build 1 is below
    // build 5. Comparing builds alone would call this row older.
    QTest::newRow("newer version, build count started again") << "1.1.0 build:1" << "New version available"
                                                               << "red" << true;
  }
  void answersOfTheFeed() {
    QFETCH(QString, latest);
    QFETCH(QString, status);
    QFETCH(QString, color);
    QFETCH(bool, download);
    Setup("/CheckUpdates.aspx");
    // Replaces the address from Setup() with one that already has a query. The running version
    // must then be joined with "&", not a second "?", and its space sent as %20, as the request
    // target checked below shows. The server finds its answer by the path without the query.
    help_->FeedUrl = [this] { return server_->Url("/CheckUpdates.aspx?app=verrow_lodexa"); };
    server_->Set("/CheckUpdates.aspx", {200, Feed(latest.toStdString(), "https://d.example/lodexa.deb",
                                                  std::string(64, 'a'), 2621440, "line one\nline two")});
    TUpdateWindow* win = CheckThroughMenu();
    QCOMPARE(win->windowTitle(), QString("LiveUpdate - Verrow Lodexa"));
    QCOMPARE(In<QLabel>(win, "lblStatus")->text(), status);
    QVERIFY(In<QLabel>(win, "lblStatus")->styleSheet().contains(color));
    QCOMPARE(In<QLabel>(win, "lblLocalVersion")->text(), QString(kLocal));
    // 2621440 bytes / 1048576 = 2.5, shown with two decimals.
    QCOMPARE(In<QLabel>(win, "lblLatestVersion")->text(), latest + ", 2.50 MB");
    QCOMPARE(In<QLabel>(win, "lblUrl")->text(), QString("https://d.example/lodexa.deb"));
    QCOMPARE(In<QPlainTextEdit>(win, "memoReleaseNotes")->toPlainText(), QString("line one\nline two"));
    // isVisibleTo() asks whether the button would show within its window, so the result does not
    // depend on the window itself being on screen.
    QCOMPARE(In<QPushButton>(win, "bDownload")->isVisibleTo(win), download);
    QCOMPARE(In<QLabel>(win, "lnkDownloadProblems")->isVisibleTo(win), download);
    QVERIFY(win->isVisible());
    QVERIFY(prompter_->Messages.empty());
    // One request that carries the running version.
    QCOMPARE(server_->Targets(),
             std::vector<std::string>({"/CheckUpdates.aspx?app=verrow_lodexa&build=1.0.0%20build:5"}));
    if (download) {
      // The link's own target "#" is ignored; what opens is the package address from the feed.
      emit In<QLabel>(win, "lnkDownloadProblems")->linkActivated("#");
      QCOMPARE(openedUrls_, std::vector<QUrl>({QUrl("https://d.example/lodexa.deb")}));
    }
  }

  void failedChecks_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("detail");
    QTest::newRow("html page") << 200 << "<html><body>maintenance</body></html>" << false
                               << "error: the answer holds no latest version";
    QTest::newRow("version without build") << 200 << "[latest version]\r\n1.2.0\r\n" << false
                                           << "error: the answer holds no latest version";
    QTest::newRow("no answer") << 200 << "" << true << "error: the server did not answer within 1 s";
    // The body is a well-formed, newer version, so this row passes only if the status code
    // decides. The detail is matched as a prefix, which leaves the rest of the error text open.
    QTest::newRow("server error") << 500 << "[latest version]\r\n9.0.0 build:99\r\n" << false << "error: ";
  }
  void failedChecks() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, silent);
    QFETCH(QString, detail);
    Setup();
    // Changed after Setup() and before the check starts. Three attempts are expected in all rows:
    // an unreadable answer and a 500 are retried just like silence.
    help_->Options.Timing = {3, 0, 300};
    server_->Set("/feed", {status, body.toStdString(), silent});
    // The window deletes itself after a failed check. The QPointer turns null when that happens,
    // and the comparison below then counts the missing window as Failed.
    QPointer<TUpdateWindow> win = CheckThroughMenu();
    QCOMPARE(win ? win->Outcome() : TUpdateOutcome::Failed, TUpdateOutcome::Failed);
    // Every attempt was made, then the message, and the window went.
    QCOMPARE(server_->Requests("/feed"), 3);
    QCOMPARE(prompter_->Messages.size(), size_t(1));
    const QString message = QString::fromStdString(prompter_->Messages[0]);
    QVERIFY2(message.startsWith("Error while contacting server.\r\nDetais: " + detail), qPrintable(message));
    QVERIFY(message.endsWith("\r\nPlease check your internet connection."));
    QTRY_VERIFY_WITH_TIMEOUT(!win, kWait);
    QVERIFY(!help_->UpdateWindow());
  }

  void nothingConfigured() {
    // With no address the check still reports its end, but the window stays open with a notice: no
    // request, no message box.
    Setup("");
    TUpdateWindow* win = CheckThroughMenu();
    QCOMPARE(win->Outcome(), TUpdateOutcome::NotConfigured);
    QCOMPARE(In<QLabel>(win, "lblStatus")->text(), QString("No update-url specified"));
    QVERIFY(!In<QPushButton>(win, "bDownload")->isVisibleTo(win));
    QVERIFY(server_->Targets().empty());
    QVERIFY(prompter_->Messages.empty());
  }

  void verifiedPackageOfferedNeverRun() {
    Setup();
    // 307217 bytes, 17 more than 300 KB, so the progress text must round to "300 KB" rather than
    // rely on an exact multiple.
    const std::string bytes = RandomBytes(300 * 1024 + 17, 1);
    TUpdateWindow* win = NewerWithPackage("lodexa_1.0.1_amd64.deb", bytes);
    QVERIFY(Download(win));
    const std::string path = Updates() + "/lodexa_1.0.1_amd64.deb";
    QCOMPARE(win->DownloadedFile(), path);
    QCOMPARE(test::ReadFile(path), bytes);
    QCOMPARE(In<QLabel>(win, "lblStatus")->text(), QString("Update downloaded, click install to continue."));
    QCOMPARE(In<QLabel>(win, "lblDownloadProgress")->text(), QString("300 KB of 300 KB downloaded"));
    QCOMPARE(In<QProgressBar>(win, "pbDownload")->value(), 100);
    QVERIFY(In<QPushButton>(win, "bInstall")->isVisibleTo(win));
    QVERIFY(In<QPushButton>(win, "bShowInFolder")->isVisibleTo(win));
    // The marker names the download.
    std::vector<std::string> lines;
    QVERIFY(LoadTextLines(Marker(), lines));
    QCOMPARE(lines, std::vector<std::string>({path}));
    // Finishing a download must not open anything by itself; desktop calls come from the two
    // clicks below.
    QVERIFY(desktop_->Calls.empty());

    In<QPushButton>(win, "bShowInFolder")->click();
    In<QPushButton>(win, "bInstall")->click();
    // Shown, then handed to the desktop's handler of packages; nothing run by the program.
    QCOMPARE(desktop_->Calls, std::vector<std::string>({"show " + path, "open " + path}));
    QVERIFY(prompter_->Messages.empty());

    // The next start removes the download and the marker.
    QVERIFY(CleanUpUpdateMarker(Marker(), Updates(), {5, 50}).empty());
    QVERIFY(!Exists(path));
    QVERIFY(!Exists(Marker()));
  }

  void otherDownloadsOnlyShown() {
    Setup();
    const std::string bytes = RandomBytes(4096, 2);
    TUpdateWindow* win = NewerWithPackage("lodexa-1.0.1.AppImage", bytes);
    QVERIFY(Download(win));
    const std::string path = Updates() + "/lodexa-1.0.1.AppImage";
    QVERIFY(!In<QPushButton>(win, "bInstall")->isVisibleTo(win));
    // The button is hidden, so the method is called directly to show that it makes the check
    // itself.
    win->InstallDownload();  // refused for anything but a package
    In<QPushButton>(win, "bShowInFolder")->click();
    QCOMPARE(desktop_->Calls, std::vector<std::string>({"show " + path}));
  }

  void checksumMismatchDeletesTheDownload() {
    Setup();
    const std::string bytes = RandomBytes(200 * 1024, 3);
    // A well-formed hash of other content: the download starts and runs to its end, and fails only
    // at the comparison.
    TUpdateWindow* win = NewerWithPackage("lodexa_1.0.1_amd64.deb", bytes, Sha256Hex("something else"));
    QVERIFY(!Download(win));
    const std::string path = Updates() + "/lodexa_1.0.1_amd64.deb";
    QVERIFY(!Exists(path));
    QVERIFY(win->DownloadedFile().empty());
    QCOMPARE(prompter_->Messages, std::vector<std::string>({kUpdateChecksumMismatch}));
    QVERIFY(!In<QPushButton>(win, "bInstall")->isVisibleTo(win));
    QVERIFY(!In<QPushButton>(win, "bShowInFolder")->isVisibleTo(win));
    // Both methods are called past their hidden buttons; with no downloaded file recorded they
    // must do nothing.
    win->InstallDownload();
    win->ShowDownloadInFolder();
    QVERIFY(desktop_->Calls.empty());
  }

  void fileChangedAfterTheCheckIsRefused() {
    Setup();
    const std::string bytes = RandomBytes(8192, 4);
    TUpdateWindow* win = NewerWithPackage("lodexa_1.0.1_amd64.deb", bytes);
    QVERIFY(Download(win));
    const std::string path = win->DownloadedFile();
    // The file passed its check when it was downloaded. Installing has to hash it again at the
    // click, or the replaced content would be handed to the package handler.
    test::WriteFile(path, "replaced behind the window's back");
    In<QPushButton>(win, "bInstall")->click();
    QVERIFY(desktop_->Calls.empty());
    QVERIFY(!Exists(path));
    QCOMPARE(prompter_->Messages, std::vector<std::string>({kUpdateChecksumMismatch}));
    QVERIFY(!In<QPushButton>(win, "bInstall")->isVisibleTo(win));
  }

  void downloadRefusedWithoutChecksumOrAddress_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("sha");
    QTest::addColumn<QString>("message");
    QTest::newRow("no checksum") << "/pkg/lodexa.deb" << "" << kUpdateNoChecksum;
    // A checksum that is present but not 64 hex digits counts as none, so it gets the same
    // message.
    QTest::newRow("unreadable checksum") << "/pkg/lodexa.deb" << "abc" << kUpdateNoChecksum;
    QTest::newRow("no address") << "" << QString(64, 'a') << kUpdateNoDownloadUrl;
    // An address that is not a web address is treated as a missing one.
    QTest::newRow("local file") << "file:///etc/passwd" << QString(64, 'a') << kUpdateNoDownloadUrl;
  }
  void downloadRefusedWithoutChecksumOrAddress() {
    QFETCH(QString, url);
    QFETCH(QString, sha);
    QFETCH(QString, message);
    Setup();
    server_->Set("/pkg/lodexa.deb", {200, "bytes"});
    // Rows starting with "/" become addresses on the test's server. Others pass unchanged, and an
    // empty one makes Feed() leave out the "[url]" section.
    const std::string fullUrl = url.startsWith("/") ? server_->Url(url.toStdString()) : url.toStdString();
    server_->Set("/feed", {200, Feed("1.0.1 build:6", fullUrl, sha.toStdString(), 5)});
    TUpdateWindow* win = CheckThroughMenu();
    QCOMPARE(win->Outcome(), TUpdateOutcome::Newer);
    In<QPushButton>(win, "bDownload")->click();
    // The refusal happens within the click, so it can be checked without waiting. No request and
    // no marker may follow from it.
    QVERIFY(!win->Downloading());
    QCOMPARE(prompter_->Messages, std::vector<std::string>({message.toStdString()}));
    QCOMPARE(server_->Requests("/pkg/lodexa.deb"), 0);
    QVERIFY(!Exists(Marker()));
  }

  void closingDuringDownloadAsks() {
    Setup();
    server_->Set("/pkg/lodexa.deb", {200, "", true});  // never answers
    // The checksum is never compared, as no bytes arrive, but it must be well formed or the
    // download would be refused before it starts.
    server_->Set("/feed", {200, Feed("1.0.1 build:6", server_->Url("/pkg/lodexa.deb"), std::string(64, 'b'), 100)});
    QPointer<TUpdateWindow> win = CheckThroughMenu();
    In<QPushButton>(win, "bDownload")->click();
    QVERIFY(win->Downloading());
    // Waits until the request has reached the server, so that the window is closed in the middle
    // of a transfer. The target file exists by then, although still without content.
    QTRY_COMPARE_WITH_TIMEOUT(server_->Requests("/pkg/lodexa.deb"), 1, kWait);
    const std::string path = Updates() + "/lodexa.deb";
    QVERIFY(Exists(path));

    // Answering No must leave both the window and the running download as they were.
    prompter_->Answers = {TPromptAnswer::No};
    win->close();
    QVERIFY(win && win->isVisible() && win->Downloading());
    QCOMPARE(prompter_->Questions, std::vector<std::string>({kUpdateCancelDownload}));

    prompter_->Answers = {TPromptAnswer::Yes};
    win->close();
    // After Yes the window is deleted from the event loop, hence the polling. The partial file has
    // to be gone by then.
    QTRY_VERIFY_WITH_TIMEOUT(!win, kWait);
    QCOMPARE(prompter_->Questions.size(), size_t(2));
    QVERIFY(!Exists(path));
    // The marker stays for the next start, which finds nothing left to delete.
    QVERIFY(Exists(Marker()));
    QVERIFY(CleanUpUpdateMarker(Marker(), Updates(), {5, 50}).empty());
    QVERIFY(!Exists(Marker()));
  }

  void backgroundCheckOpensOnlyForNewer_data() {
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("opens");
    QTest::newRow("newer") << "1.0.0 build:6" << true;
    QTest::newRow("equal") << "1.0.0 build:5" << false;
    QTest::newRow("older") << "1.0.0 build:4" << false;
    // "soon" has no version and build, so it counts as a failed check and is tried again, unlike
    // the readable answers.
    QTest::newRow("malformed") << "soon" << false;
  }
  void backgroundCheckOpensOnlyForNewer() {
    QFETCH(QString, latest);
    QFETCH(bool, opens);
    Setup();
    server_->Set("/feed", {200, Feed(latest.toStdString(), "https://d.example/lodexa.deb", std::string(64, 'c'))});
    QSignalSpy spy(help_, &THelpMenu::BackgroundCheckFinished);
    help_->StartBackgroundCheck(0);
    QVERIFY(spy.wait(kWait));
    // Two attempts when the answer does not read, one otherwise.
    QCOMPARE(server_->Requests("/feed"), latest == "soon" ? 2 : 1);
    // Equal, older and failed checks end without a window or a message, whereas a failed check
    // from the menu tells the user.
    QCOMPARE(help_->UpdateWindow() != nullptr, opens);
    QVERIFY(prompter_->Messages.empty());
    if (opens) {
      TUpdateWindow* win = help_->UpdateWindow();
      QCOMPARE(win->Outcome(), TUpdateOutcome::Newer);
      QCOMPARE(In<QLabel>(win, "lblStatus")->text(), QString("New version available"));
      QVERIFY(In<QPushButton>(win, "bDownload")->isVisibleTo(win));
    }
  }

  void backgroundCheckWithoutFeedContactsNothing() {
    Setup("");
    QSignalSpy spy(help_, &THelpMenu::BackgroundCheckFinished);
    help_->StartBackgroundCheck(0);
    // The finish signal comes even with no address, otherwise this wait would time out. Unlike the
    // menu's check, no window opens to say that nothing is configured.
    QVERIFY(spy.wait(kWait));
    QVERIFY(!help_->UpdateWindow());
    QVERIFY(server_->Targets().empty());
  }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
LODEXA_WINDOW_TEST_MAIN(UpdateWindowTest)
#include "update_window_test.moc"
