#include "gui/status/status_bar.h"

#include <QLabel>
#include <QStatusBar>

namespace lodexa {

namespace {
// The panels' widths while they hold text. They are the panels' preferred widths, not minimums:
// the window may be narrower than their sum, and the activity panel takes what is left.
const int kWidths[4] = {100, 350, 350, 50};
}  // namespace

TStatusBar::TStatusBar(QStatusBar* bar) : QObject(bar) {
  bar->setObjectName("statusbar1");
  bar->setSizeGripEnabled(true);
  for (int i = 0; i < 4; ++i) {
    auto* l = new QLabel(bar);
    l->setObjectName(QString("statusPanel%1").arg(i));
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setTextFormat(Qt::PlainText);
    // An explicit minimum: a long text is cut at the panel's edge instead of widening the window.
    l->setMinimumWidth(i == kView ? 120 : i == kActivity ? 50 : kWidths[i]);
    l->setMaximumWidth(i == kActivity ? QWIDGETSIZE_MAX : kWidths[i]);
    panels_[i] = l;
    bar->addWidget(l, i == kActivity ? 1 : 0);
  }
  // The selection panel takes room only while it has text.
  panels_[kSelection]->hide();
}

void TStatusBar::SetText(int panel, const QString& text) {
  panels_[panel]->setText(text);
  panels_[panel]->setToolTip(text);
  if (panel == kSelection) panels_[kSelection]->setVisible(!text.isEmpty());
}

QString TStatusBar::Text(int panel) const { return panels_[panel]->text(); }

}  // namespace lodexa
