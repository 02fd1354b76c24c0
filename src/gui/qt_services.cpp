/*
 * Carries out the program's prompts, clipboard transfers and desktop requests through Qt widgets,
 * D-Bus and detached processes. Text is converted between byte strings and QString here, while
 * FileUrlOf turns paths into URLs for the file manager calls, the clipboard and the associated
 * program alike. Showing items tries the file manager first and falls back to opening folders.
 * Most desktop calls report only whether the request was taken, not how it ended.
 */
#include "qt_services.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QDesktopServices>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "byte_text.h"

namespace lodexa {

void TQtPrompter::ShowMessage(const std::string& text) {
  // A handler that returns true has taken the message, and no box appears.
  if (MessagesPanel && MessagesPanel(text)) return;
  // Not modal: the window goes on (a run keeps being watched) while the message is open.
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Lodexa"), BytesToQString(text),
                              QMessageBox::Ok, window_);
  // open() returns at once, so the box lives on the heap and deletes itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName("MessageBox");
  box->open();
}

TPromptAnswer TQtPrompter::Ask(const std::string& text, TPromptButtons buttons, TPromptIcon icon) {
  QMessageBox::StandardButtons b;
  switch (buttons) {
    case TPromptButtons::Ok:
      b = QMessageBox::Ok;
      break;
    case TPromptButtons::OkCancel:
      b = QMessageBox::Ok | QMessageBox::Cancel;
      break;
    case TPromptButtons::YesNo:
      b = QMessageBox::Yes | QMessageBox::No;
      break;
    case TPromptButtons::YesNoCancel:
      b = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      break;
  }
  QMessageBox::Icon i = QMessageBox::NoIcon;
  switch (icon) {
    case TPromptIcon::Information:
      i = QMessageBox::Information;
      break;
    case TPromptIcon::Warning:
      i = QMessageBox::Warning;
      break;
    case TPromptIcon::Error:
      i = QMessageBox::Critical;
      break;
    case TPromptIcon::Question:
      i = QMessageBox::Question;
      break;
    case TPromptIcon::None:
      break;
  }
  QMessageBox box(i, QStringLiteral("Lodexa"), BytesToQString(text), b, window_);
  // exec() blocks this caller until the box is answered, unlike ShowMessage.
  switch (box.exec()) {
    case QMessageBox::Ok:
      return TPromptAnswer::Ok;
    case QMessageBox::Yes:
      return TPromptAnswer::Yes;
    case QMessageBox::No:
      return TPromptAnswer::No;
    default:
      // Cancel ends up here. A YesNo question offers no Cancel, so its caller gets No instead.
      return buttons == TPromptButtons::YesNo ? TPromptAnswer::No : TPromptAnswer::Cancel;
  }
}

// The value is both the starting text and the result. It is left untouched on cancel, and an empty
// text that was accepted still returns true.
bool TQtPrompter::InputBox(const std::string& title, const std::string& prompt, std::string& value) {
  QInputDialog dialog(window_);
  dialog.setWindowTitle(BytesToQString(title));
  dialog.setLabelText(BytesToQString(prompt));
  dialog.setTextValue(BytesToQString(value));
  // Wide enough for its caption and a name of some length.
  dialog.setMinimumWidth(std::max(360, dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 160));
  if (dialog.exec() != QDialog::Accepted) return false;
  value = QStringToBytes(dialog.textValue());
  return true;
}

void TQtPrompter::ShowHint(const std::string& text) {
  if (!window_) return;
  auto* hint = new QLabel(BytesToQString(text), window_);
  hint->setObjectName("HintMessage");
  hint->setStyleSheet("QLabel { background: #ffffe1; border: 1px solid #808080; padding: 6px; }");
  hint->adjustSize();
  hint->move((window_->width() - hint->width()) / 2, (window_->height() - hint->height()) / 2);
  hint->show();
  hint->raise();
  // The hint is the timer's context object, so if the window destroys it earlier the timer does
  // not fire on a dead label.
  QTimer::singleShot(2000, hint, &QObject::deleteLater);
}

QByteArray FileUrlOf(const std::string& path) {
  return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");
}

bool TQtDesktopServices::OpenWithAssociatedProgram(const std::string& path) {
  // The URL is already percent-encoded; fromEncoded keeps it from being encoded a second time.
  return QDesktopServices::openUrl(QUrl::fromEncoded(FileUrlOf(path)));
}

namespace {

// org.freedesktop.FileManager1 (the file manager's D-Bus interface): ShowItems, ShowFolders,
// ShowItemProperties with a list of URIs and a startup id.
bool CallFileManager(const char* method, const std::vector<std::string>& paths) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* names = bus.interface();
  if (!names || !names->isServiceRegistered("org.freedesktop.FileManager1").value()) {
    // A file manager may be started on demand by the bus.
    const QStringList activatable = names ? names->activatableServiceNames().value() : QStringList();
    // An unregistered but activatable name is good enough, because the call below makes the bus
    // start the service.
    if (!activatable.contains("org.freedesktop.FileManager1")) return false;
  }
  QStringList uris;
  // Percent-encoding leaves only ASCII, so Latin-1 loses nothing.
  for (const std::string& p : paths) uris << QString::fromLatin1(FileUrlOf(p));
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", method);
  call << uris << QString();
  // Blocks the caller for up to 5 seconds; a timeout or an error reply counts as failure.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

// "/home/a.txt" gives "/home" and "/a.txt" gives "/", where a plain substr would give an empty
// string. A name without a slash comes back unchanged.
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool TQtDesktopServices::ShowItems(const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  if (CallFileManager("ShowItems", paths)) return true;
  // No file manager answers: the folders are opened instead.
  bool ok = true;
  std::vector<std::string> opened;
  for (const std::string& p : paths) {
    const std::string folder = ParentFolder(p);
    // Two items in one folder open it once.
    if (std::find(opened.begin(), opened.end(), folder) != opened.end()) continue;
    opened.push_back(folder);
    // The call stands left of &&, so one failure does not keep the remaining folders from being
    // opened.
    ok = OpenWithAssociatedProgram(folder) && ok;
  }
  return ok;
}

bool TQtDesktopServices::ShowItemProperties(const std::vector<std::string>& paths) {
  // Properties have no fallback: without a file manager the result is false.
  return !paths.empty() && CallFileManager("ShowItemProperties", paths);
}

// The arguments go to the program as a list without a shell, so spaces need no quoting. True means
// the process was started, not that it succeeded; an empty folder leaves it the current directory.
bool TQtDesktopServices::RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::string& folder) {
  const QString found = QString::fromStdString(FindProgram(program));
  if (found.isEmpty()) return false;
  QStringList args;
  for (const std::string& a : arguments) args << BytesToQString(a);
  return QProcess::startDetached(found, args, folder.empty() ? QString() : BytesToQString(folder));
}

std::string TQtDesktopServices::FindProgram(const std::string& name) {
  if (name.empty()) return "";
  // A name with a slash is taken as a path and is not searched for in PATH.
  if (name.find('/') != std::string::npos) return QFileInfo(BytesToQString(name)).isExecutable() ? name : "";
  return QStringToBytes(QStandardPaths::findExecutable(BytesToQString(name)));
}

QMimeData* FilesMimeData(const std::vector<std::string>& paths, bool cut) {
  auto* mime = new QMimeData;
  QByteArray uris, gnome = cut ? "cut" : "copy";
  QString text;
  for (const std::string& p : paths) {
    const QByteArray url = FileUrlOf(p);
    uris += url + "\r\n";
    gnome += "\n" + url;
    text += (text.isEmpty() ? "" : "\n") + BytesToQString(p);
  }
  mime->setData("text/uri-list", uris);
  mime->setData("x-special/gnome-copied-files", gnome);
  mime->setData("application/x-kde-cutselection", cut ? "1" : "0");
  mime->setText(text);
  return mime;
}

void TQtDesktopServices::SetClipboardFiles(const std::vector<std::string>& paths, bool cut) {
  // An empty list leaves the clipboard as it was.
  if (paths.empty()) return;
  // The clipboard takes ownership of the data.
  QGuiApplication::clipboard()->setMimeData(FilesMimeData(paths, cut));
}

bool TQtDesktopServices::OpenTerminal(const std::string& folder) {
  QStringList candidates;
  QString fromEnv = qEnvironmentVariable("TERMINAL");
  // The user's own choice is tried first. The whole value is looked up as one program name, so a
  // value with arguments is not found and the loop moves on.
  if (!fromEnv.isEmpty()) candidates << fromEnv;
  candidates << "x-terminal-emulator"
             << "gnome-terminal"
             << "konsole"
             << "xfce4-terminal"
             << "xterm";
  for (const QString& c : candidates) {
    if (QStandardPaths::findExecutable(c).isEmpty()) continue;
    // The folder is passed as the working directory, which needs no terminal-specific option; a
    // failed start tries the next candidate.
    if (QProcess::startDetached(c, {}, BytesToQString(folder))) return true;
  }
  return false;
}

void TQtDesktopServices::SetClipboardText(const std::string& text) {
  auto* mime = new QMimeData;
  mime->setText(BytesToQString(text));
  // The bytes are also offered unconverted to programs that ask for UTF-8.
  mime->setData("text/plain;charset=utf-8", QByteArray::fromStdString(text));
  QGuiApplication::clipboard()->setMimeData(mime);
}

}  // namespace lodexa
