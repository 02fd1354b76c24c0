// Small helpers for building the window's controls.
#pragma once

#include <QDate>
#include <QLabel>
#include <QString>

#include "base/datetime.h"

namespace lodexa {

// Gives a control its name (the name tests and the window's code find it by).
template <typename T>
T* Named(T* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// The text of a link label.
inline QString LinkText(const QString& text) { return "<a href=\"#\">" + text.toHtmlEscaped() + "</a>"; }

// A label that reads as a link and reacts to the mouse and the keyboard (linkActivated); it takes
// the focus with Tab, and Enter or Space activates it.
inline QLabel* LinkLabel(const QString& text, const char* name, QWidget* parent) {
  auto* l = Named(new QLabel(LinkText(text), parent), name);
  l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  l->setFocusPolicy(Qt::TabFocus);
  l->setAccessibleName(text);
  return l;
}

// A caption for a field: the field is its buddy, so that it is the field's accessible name.
inline QLabel* FieldLabel(const QString& text, QWidget* field, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setBuddy(field);
  field->setAccessibleName(QString(text).remove(':').trimmed());
  return l;
}

// Dates of the date pickers as the day numbers of the core (day 0 = 1899-12-30), and back.
inline const QDate kDayZero(1899, 12, 30);
inline TDateTime QDateToDateTime(const QDate& d) { return TDateTime(kDayZero.daysTo(d)); }
inline QDate DateTimeToQDate(TDateTime t) { return kDayZero.addDays(qint64(t)); }

}  // namespace lodexa
