#pragma once

#include <QList>

#include <functional>

class QWidget;

namespace tavimo {

class SettingsTvController;

// The row unchanged off TV; on TV the row inside a focus frame whose radius follows the
// interface scale of `context` and whose tint follows its theme.
QWidget *tvFocusRow(QWidget *row, bool tvMode, const QWidget *context);

// The "TV 专区" card. Its rows follow the controller through the refreshers it appends.
QWidget *buildSettingsTvSection(SettingsTvController *controller, const QWidget *context, bool blur,
                                QList<std::function<void()>> &refreshers);

// The TV background rows at the top of the appearance section, in order (selector, the mode's
// row, opacity, blur, and the closing rule).
QList<QWidget *> buildTvBackgroundRows(SettingsTvController *controller, const QWidget *context,
                                       QList<std::function<void()>> &refreshers);

} // namespace tavimo
