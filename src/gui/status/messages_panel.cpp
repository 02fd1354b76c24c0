/*
 * Collects message lines in a log model and pops up a panel with them, without keeping the focus.
 * Add queues a line and, for the first of a burst, posts a Flush; Flush has the model show the
 * queue and places the panel only if it was hidden.
 */
#include "gui/status/messages_panel.h"

#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include "captioned_panel.h"
#include "gui/bottom/log_model.h"
#include "widget_helpers.h"

namespace lodexa {

TMessagesPanel::TMessagesPanel(QWidget* window) : QObject(window), window_(window) {
  panel_ = Named(new TCaptionedPanel("Messages", window), "panelMessages");
  model_ = new TLogModel(kMaxMessageLines, TLogModel::TOrder::NewestFirst, this);
  view_ = MakeLogView(model_, "lbMessages", panel_);
  view_->setMinimumSize(420, 160);
  view_->setAccessibleName("Messages");
  auto* clear = Named(new QPushButton("clear", panel_), "bClearMessages");
  panel_->Body()->addWidget(view_, 1);
  panel_->Body()->addWidget(clear, 0, Qt::AlignRight);
  connect(clear, &QPushButton::clicked, model_, &TLogModel::Clear);
  connect(panel_, &TCaptionedPanel::Closed, model_, &TLogModel::Clear);
}

void TMessagesPanel::Add(const QString& line) {
  // Only a line that finds the queue empty starts a timer. If another caller flushes earlier, the
  // timed Flush finds nothing queued and returns.
  const bool first = model_->Queued() == 0;
  model_->Append(line);
  // Lines of one burst are shown together, on the next turn of the event loop.
  if (first) QTimer::singleShot(0, this, &TMessagesPanel::Flush);
}

void TMessagesPanel::Flush() {
  if (model_->Queued() == 0) return;
  model_->Flush();
  if (!panel_->isHidden()) return;
  // Shown in front, near the right edge; the focus stays where it was.
  QWidget* focus = QApplication::focusWidget();
  panel_->adjustSize();
  // A 440 x 200 panel in a 1000 x 700 window goes to x = 1000 - 440 - 100 = 460 and y = min(400,
  // 500) = 400; in a window smaller than the panel both stop at 0.
  panel_->move(std::max(0, window_->width() - panel_->width() - 100),
               std::max(0, std::min(400, window_->height() - panel_->height())));
  panel_->show();
  panel_->raise();
  if (focus) focus->setFocus();
}

QStringList TMessagesPanel::Lines() const { return model_->Lines(); }

}  // namespace lodexa
