#pragma once

#include "ui/color/color_scheme.h"

#include <QColor>
#include <QFont>
#include <QPalette>

class QPainter;
class QRectF;
class QWidget;

namespace tavimo {

// The kit's text button as painted: a pill filled with the primary colour for the main action,
// outlined for the one beside it, or a bare label for the least of them; hover and press lay the
// label's colour thinly over it, focus draws a ring inside, and a disabled button fades. The
// kit's own button and every other push button of the app (through the app style) paint with it.
class KitButtonLook
{
public:
    enum class Kind { Filled, Outlined, Text };

    struct State
    {
        bool enabled = true;
        bool hovered = false;
        bool pressed = false;
        bool focused = false;
    };

    static constexpr int height = 40;
    static constexpr double disabledOpacity = 0.38;

    KitButtonLook(const ColorScheme &scheme, Kind kind);
    // The same colours as the theme puts them in a palette (primary as the highlight, its text as
    // the highlighted text, the outline as mid), so that a window or a subtree with a palette of
    // its own paints in it.
    static KitButtonLook fromPalette(const QPalette &palette, Kind kind);

    // The scheme a button paints with: the theme in force where it stands, or the dark twin of
    // that theme's template on a surface that is dark whatever the brightness.
    static ColorScheme schemeFor(const QWidget *button, bool onDarkSurface);
    // The space left and right of the label.
    static int padding(Kind kind) { return kind == Kind::Text ? 12 : 24; }
    static QFont labelFont(QFont base);

    Kind kind() const { return m_kind; }
    QColor fill() const;   // transparent unless filled
    QColor border() const; // transparent unless outlined
    QColor label() const;

    // The pill with its state layers and focus ring; the label is the caller's, in label().
    void paintFrame(QPainter &painter, const QRectF &rect, State state) const;

private:
    KitButtonLook(QColor primary, QColor onPrimary, QColor outline, Kind kind);

    QColor m_primary;
    QColor m_onPrimary;
    QColor m_outline;
    Kind m_kind;
};

} // namespace tavimo
