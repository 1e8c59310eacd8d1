#pragma once

#include <QColor>
#include <QPalette>

#include <functional>
#include <initializer_list>

class QWidget;

namespace tavimo {

struct ColorScheme;

// Colours a plain widget takes from the theme, re-read wherever the widget stands. A colour read
// once when the widget is built is the theme of wherever it stood then: a popup's controls are
// built before the popup takes its window's palette, and a theme change reaches them as a new
// palette only. `apply` runs now and again whenever the palette handed down to the widget, its
// scope's theme or its parent changes, and when it is shown; it lives as long as the widget.
void followTheme(QWidget *widget, std::function<void()> apply);

// The roles of the widget's palette set to the colour `pick` reads from the theme in force where
// the widget stands, and kept so.
void followThemeColor(QWidget *widget, std::initializer_list<QPalette::ColorRole> roles,
                      std::function<QColor(const QWidget *)> pick);
// The widget's text (WindowText) in a role of the colour scheme in force where it stands.
void followSchemeColor(QWidget *widget, QColor ColorScheme::*role);

} // namespace tavimo
