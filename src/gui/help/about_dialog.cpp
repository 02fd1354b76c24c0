/*
 * Builds a fixed dialog in its constructor: three labels for the program's name, version and
 * purpose above an OK button, all owned by the dialog through Qt's parent links.
 */
#include "gui/help/about_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "catalog/database_file.h"
#include "widget_helpers.h"

namespace lodexa {

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutDialog");
  setWindowTitle("About Lodexa");
  auto* v = new QVBoxLayout(this);
  auto* name = Named(new QLabel("<b>Lodexa</b>", this), "lblProgramName");
  auto* version = Named(new QLabel(QString::fromStdString(LodexaVersionText()), this), "lblVersion");
  // Selectable, so that the user can copy the version text with the mouse.
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* purpose = Named(new QLabel("Finds files and keeps searchable catalogs of disks.", this), "lblPurpose");
  v->addWidget(name);
  v->addWidget(version);
  v->addWidget(purpose);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  v->addWidget(buttons);
}

}  // namespace lodexa
