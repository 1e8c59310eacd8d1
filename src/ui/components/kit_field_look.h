#pragma once

#include "ui/app_theme.h"

#include <QColor>
#include <QMargins>

#include <optional>

class QPainter;
class QPalette;
class QRectF;
class QWidget;

namespace tavimo {

// The kit's text field and drop-down box as painted: the theme's field fill in a box rounded by
// the template's card radius, the template's outline where it has one and the primary outline
// while focused, with the theme's content insets. The app style paints every framed line edit
// and every non-editable combo box with it, so fields and drop-downs of pages, sheets and
// dialogs follow the template and the brightness without styling of their own.
struct KitFieldLook
{
    QColor fill;
    double radius = 0;
    std::optional<BorderSide> outline;
    std::optional<BorderSide> focusedOutline;
    // Room between the box's edge and the text.
    QMargins padding;
    QColor ink;
    QColor mutedInk;

    // The look where the widget stands: its theme, or the twin of that theme's template in the
    // other brightness when the widget's palette is of that brightness (a player panel).
    static KitFieldLook of(const QWidget *widget, const QPalette &palette);

    // The box in rect; its corners never round past half its height.
    void paint(QPainter &painter, const QRectF &rect, bool focused, bool enabled) const;
};

// The theme for a widget whose palette may be of the other brightness than the theme's.
const AppTheme &themeOnSurface(const QWidget *widget, const QPalette &palette);

} // namespace tavimo
