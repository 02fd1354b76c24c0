// The "Messages" panel: a captioned pop-up of the window with message lines, the newest on top,
// and a "clear" button; closing it empties it. Lines are queued and shown on the next Flush (the
// run monitor's tick) or at once for a single message outside a run; the list keeps at most
// kMaxMessageLines lines.
#pragma once

#include <QObject>
#include <QString>

class QListView;
class QWidget;

namespace lodexa {

class TCaptionedPanel;
class TLogModel;

class TMessagesPanel : public QObject {
  Q_OBJECT
 public:
  static constexpr size_t kMaxMessageLines = 10000;
  explicit TMessagesPanel(QWidget* window);

  // Queues a line and shows the panel in front (the focus stays where it was) on the next Flush.
  void Add(const QString& line);
  // Shows the queued lines; the panel appears if it was hidden.
  void Flush();
  QStringList Lines() const;
  TCaptionedPanel* Panel() const { return panel_; }

 private:
  QWidget* window_;
  TCaptionedPanel* panel_;
  TLogModel* model_;
  QListView* view_;
};

}  // namespace lodexa
