// What every window test program shares: finding controls by name, the status-bar texts, the
// window under test with its scripted questions and recorded desktop calls, and a main() that runs
// one test class offscreen without the offscreen platform's warnings.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "app/desktop_services.h"
#include "app/prompter.h"
#include "form_main.h"
#include "test_util.h"

namespace lodexa::test {

// The control named `name` below `root`; a missing control ends the test program (its name is
// part of what the tests check).
template <typename T>
T* FindControl(const QObject* root, const char* name) {
  T* x = root->findChild<T*>(name);
  if (!x) qFatal("no control %s", name);
  return x;
}

inline QString StatusPanelText(const QObject* window, int panel) {
  return FindControl<QLabel>(window, QString("statusPanel%1").arg(panel).toLatin1().constData())->text();
}

// The members every window test class keeps (a second base of the QObject test class).
struct TWindowFixture {
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<TScriptedPrompter> prompter_;
  std::unique_ptr<TRecordingDesktopServices> desktop_;
  std::unique_ptr<TFormMain> w_;

  // A new prompter, desktop and window that takes itself for the application in front.
  void MakeWindow() {
    prompter_ = std::make_unique<TScriptedPrompter>();
    desktop_ = std::make_unique<TRecordingDesktopServices>();
    w_ = std::make_unique<TFormMain>(prompter_.get(), desktop_.get());
    w_->ApplicationInFront = [] { return true; };
  }
  template <typename T>
  T* Find(const char* name) {
    return FindControl<T>(w_.get(), name);
  }
  QString Status(int panel) { return StatusPanelText(w_.get(), panel); }
};

// The offscreen platform warns on every top-level window about size hints, raising and keyboard
// grabs it cannot pass on.
// Installed from initTestCase, after the test library has set up its own handler.
inline QtMessageHandler& PreviousMessageHandler() {
  static QtMessageHandler previous = nullptr;
  return previous;
}
inline void QuietOffscreenWarnings() {
  PreviousMessageHandler() =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains("propagateSizeHints") || message.contains("does not support raise") ||
            message.contains("grabbing the keyboard"))
          return;
        if (QtMessageHandler previous = PreviousMessageHandler()) previous(type, context, message);
      });
}

}  // namespace lodexa::test

// main() of a window test program: one test class, the Adwaita icons, and settings (recent
// databases, preview pages, the snapshots folder), data (the trash) and caches in a folder of this
// run only.
#define LODEXA_WINDOW_TEST_MAIN(TestClass)                          \
  int main(int argc, char** argv) {                                 \
    lodexa::test::TempDir settings;                                 \
    setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);          \
    setenv("XDG_DATA_HOME", (settings.Path() + "/data").c_str(), 1); \
    setenv("XDG_CACHE_HOME", (settings.Path() + "/cache").c_str(), 1); \
    QApplication app(argc, argv);                                   \
    QIcon::setThemeName("Adwaita");                                 \
    TestClass test;                                                 \
    return QTest::qExec(&test, argc, argv);                         \
  }
