// The status bar (statusbar1) and its four panels: 0 the state text ("Ready", "Searching", ...),
// 1 the statistics of the view, 2 the statistics of the selection (it takes room only while it
// has text), 3 the current activity.
#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QStatusBar;

namespace lodexa {

class TStatusBar : public QObject {
  Q_OBJECT
 public:
  enum TPanel { kState = 0, kView = 1, kSelection = 2, kActivity = 3 };
  // Builds the panels into `bar` (the window's status bar).
  explicit TStatusBar(QStatusBar* bar);

  void SetText(int panel, const QString& text);
  QString Text(int panel) const;

 private:
  QLabel* panels_[4] = {nullptr, nullptr, nullptr, nullptr};
};

}  // namespace lodexa
