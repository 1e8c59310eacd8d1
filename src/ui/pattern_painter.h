#pragma once

#include "ui/app_style.h"
#include "ui/color/color_scheme.h"

#include <QColor>
#include <QSizeF>

#include <memory>

class QPainter;

namespace tavimo {

// A fine procedural pattern of the glass background. Painters are immutable and drawn with no
// randomness, so a repaint reproduces the pattern exactly; shouldRepaint tells whether a new
// painter would draw anything different from the old one.
class PatternPainter
{
public:
    virtual ~PatternPainter() = default;

    // The painter of a pattern kind with its colours from the scheme.
    static std::unique_ptr<PatternPainter> forKind(AppPatternKind kind, const ColorScheme &scheme, double opacity);

    AppPatternKind kind() const { return m_kind; }
    // Dots, lines, squares or halftone colour.
    const QColor &color() const { return m_color; }
    // Sparkles, accent lines and accent squares; invalid for the halftone and null painters.
    const QColor &accentColor() const { return m_accent; }
    double opacity() const { return m_opacity; }

    // Sizes are logical pixels of the painted area.
    virtual void paint(QPainter &painter, QSizeF size) const = 0;
    bool shouldRepaint(const PatternPainter &old) const;

protected:
    PatternPainter(AppPatternKind kind, QColor color, QColor accent, double opacity)
        : m_kind(kind), m_color(std::move(color)), m_accent(std::move(accent)), m_opacity(opacity)
    {
    }

private:
    AppPatternKind m_kind;
    QColor m_color;
    QColor m_accent;
    double m_opacity;
};

} // namespace tavimo
