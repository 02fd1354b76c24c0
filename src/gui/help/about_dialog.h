// The about box: the program's name, its version text ("x.y.z build:N") and what it is for.
#pragma once

#include <QDialog>

namespace lodexa {

class TAboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutDialog(QWidget* parent = nullptr);
};

}  // namespace lodexa
