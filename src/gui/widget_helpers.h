// Small helpers for building the window's controls.
#pragma once

#include <QLabel>
#include <QString>

namespace lodexa {

// Gives a control its name (the name tests and the window's code find it by).
template <typename T>
T* Named(T* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// The text of a link label.
inline QString LinkText(const QString& text) { return "<a href=\"#\">" + text.toHtmlEscaped() + "</a>"; }

// A label that reads as a link and reacts to the mouse and the keyboard (linkActivated).
inline QLabel* LinkLabel(const QString& text, const char* name, QWidget* parent) {
  auto* l = Named(new QLabel(LinkText(text), parent), name);
  l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  return l;
}

}  // namespace lodexa
