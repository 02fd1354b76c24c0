#include "qt_services.h"

#include <QApplication>
#include <QClipboard>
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
  if (MessagesPanel && MessagesPanel(text)) return;
  // Not modal: the window goes on (a run keeps being watched) while the message is open.
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Lodexa"), BytesToQString(text),
                              QMessageBox::Ok, window_);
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
  switch (box.exec()) {
    case QMessageBox::Ok:
      return TPromptAnswer::Ok;
    case QMessageBox::Yes:
      return TPromptAnswer::Yes;
    case QMessageBox::No:
      return TPromptAnswer::No;
    default:
      return buttons == TPromptButtons::YesNo ? TPromptAnswer::No : TPromptAnswer::Cancel;
  }
}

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
  QTimer::singleShot(2000, hint, &QObject::deleteLater);
}

bool TQtDesktopServices::OpenWithAssociatedProgram(const std::string& path) {
  QUrl url = QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
  return QDesktopServices::openUrl(url);
}

bool TQtDesktopServices::OpenTerminal(const std::string& folder) {
  QStringList candidates;
  QString fromEnv = qEnvironmentVariable("TERMINAL");
  if (!fromEnv.isEmpty()) candidates << fromEnv;
  candidates << "x-terminal-emulator"
             << "gnome-terminal"
             << "konsole"
             << "xfce4-terminal"
             << "xterm";
  for (const QString& c : candidates) {
    if (QStandardPaths::findExecutable(c).isEmpty()) continue;
    if (QProcess::startDetached(c, {}, BytesToQString(folder))) return true;
  }
  return false;
}

void TQtDesktopServices::SetClipboardText(const std::string& text) {
  auto* mime = new QMimeData;
  mime->setText(BytesToQString(text));
  mime->setData("text/plain;charset=utf-8", QByteArray::fromStdString(text));
  QGuiApplication::clipboard()->setMimeData(mime);
}

}  // namespace lodexa
