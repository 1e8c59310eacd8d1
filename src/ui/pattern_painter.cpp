/*
 * Draws the background patterns as marks on lattices of fixed pitch that start from the logical
 * origin, with a few accents placed at fractions of the area. A factory picks the painter for a
 * kind and hands it its scheme colours; painting then depends only on those, the opacity and the
 * size. The painters with many small marks first ask which logical rows the device and clip show
 * and skip the others. Because a mark's place comes from its coordinates and not from what was
 * drawn before, separately painted bands join without a seam.
 */
#include "ui/pattern_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavimo {

namespace {

QColor withOpacity(QColor c, double opacity)
{
    // Replaces the colour's own alpha. The clamp is for the boosted accents: an opacity of 0.8
    // times 1.3 gives 1.04, which becomes 1.
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

// The flat default ends a line exactly at its end points; QPen's own default, a square cap, would
// run half a width past them.
QPen strokePen(const QColor &c, double width, Qt::PenCapStyle cap = Qt::FlatCap)
{
    QPen pen(c, width);
    pen.setCapStyle(cap);
    return pen;
}

// The logical rows the painter's device shows (and its clip lets through), widened by a margin for
// marks that reach beyond their row: a layer painted in bands paints only the marks of its band.
struct VisibleRows
{
    // The infinite defaults let every row through, so a painter whose visible area can't be worked
    // out draws the whole pattern.
    double top = -std::numeric_limits<double>::infinity();
    double bottom = std::numeric_limits<double>::infinity();
    bool contains(double y) const { return y >= top && y <= bottom; }
};

VisibleRows visibleRows(const QPainter &p, double margin)
{
    const QPaintDevice *device = p.device();
    bool invertible = false;
    // Device pixels are mapped back to logical ones, because the painters compare their row
    // positions in logical coordinates.
    const QTransform toLogical = p.deviceTransform().inverted(&invertible);
    if (!device || !invertible)
        return {};
    QRectF shown = toLogical.mapRect(QRectF(0, 0, device->width() * device->devicePixelRatio(),
                                            device->height() * device->devicePixelRatio()));
    if (p.hasClipping())
        shown &= p.clipBoundingRect();
    // With a margin of 28, a band showing rows 100 to 200 accepts 72 to 228, so the dot rows from
    // 84 to 224 are drawn.
    return {shown.top() - margin, shown.bottom() + margin};
}

// Stands for "no pattern", so that the factory hands back a painter for every kind and callers
// need no null check.
class NullPainter final : public PatternPainter
{
public:
    NullPainter() : PatternPainter(AppPatternKind::None, {}, {}, 0) {}
    void paint(QPainter &, QSizeF) const override {}
};

class DotsSparklesPainter final : public PatternPainter
{
public:
    static constexpr double step = 28;

    DotsSparklesPainter(QColor dot, QColor accent, double opacity)
        : PatternPainter(AppPatternKind::DotsSparkles, std::move(dot), std::move(accent), opacity)
    {
    }

    void paint(QPainter &p, QSizeF size) const override
    {
        // Written as a negation so that a NaN opacity is turned away as well as zero and negative
        // ones.
        if (!(opacity() > 0))
            return;
        const double w = size.width(), h = size.height();
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(color(), opacity()));
        const VisibleRows rows = visibleRows(p, step);
        for (double y = 0; y < h + step; y += step) {
            if (!rows.contains(y))
                continue;
            // Parity comes from the row's position, not from a count of drawn rows, so skipping
            // rows can't flip the shift. At y = 84 the row is 3, which is odd, and its first dot
            // lies at x = -14.
            const bool oddRow = static_cast<long long>(std::floor(y / step)) % 2 != 0;
            // Odd rows sit half a step to the right; starting one step left of the edge keeps
            // the shifted rows covering the left side.
            for (double x = -step; x < w + step; x += step)
                p.drawEllipse(QPointF(oddRow ? x + step / 2 : x, y), 1.2, 1.2);
        }
        p.setBrush(Qt::NoBrush);
        // The four sparkles follow the size of the area while keeping their own size in pixels.
        // They are drawn without a row check, leaving the painter's clip to cut them.
        p.setPen(strokePen(withOpacity(accentColor(), opacity() * 1.3), 1.2, Qt::RoundCap));
        drawSparkle(p, 0.18 * w, 0.22 * h, 6);
        drawSparkle(p, 0.78 * w, 0.18 * h, 7);
        drawSparkle(p, 0.85 * w, 0.72 * h, 7);
        drawSparkle(p, 0.25 * w, 0.78 * h, 6);
        p.restore();
    }

private:
    static void drawSparkle(QPainter &p, double cx, double cy, double s)
    {
        // Brings the diagonal arms to nearly the length of the straight ones: for s = 6, k is 4.2
        // and a diagonal arm about 5.9 long.
        const double k = 0.7 * s;
        p.drawLine(QPointF(cx - s, cy), QPointF(cx + s, cy));
        p.drawLine(QPointF(cx, cy - s), QPointF(cx, cy + s));
        p.drawLine(QPointF(cx - k, cy - k), QPointF(cx + k, cy + k));
        p.drawLine(QPointF(cx - k, cy + k), QPointF(cx + k, cy - k));
    }
};

class GridPainter final : public PatternPainter
{
public:
    static constexpr double step = 34;

    GridPainter(QColor line, QColor accent, double opacity)
        : PatternPainter(AppPatternKind::Grid, std::move(line), std::move(accent), opacity)
    {
    }

    void paint(QPainter &p, QSizeF size) const override
    {
        if (!(opacity() > 0))
            return;
        const double w = size.width(), h = size.height();
        p.save();
        p.setPen(strokePen(withOpacity(color(), opacity()), 1.0));
        // The bound is inclusive, so a width of 102 also gets a line on its right edge, at x =
        // 102.
        for (double x = 0; x <= w; x += step)
            p.drawLine(QPointF(x, 0), QPointF(x, h));
        for (double y = 0; y <= h; y += step)
            p.drawLine(QPointF(0, y), QPointF(w, y));
        // One accent line each way, drawn last to lie over the grid. They sit at fractions of the
        // area and so usually fall between grid lines: at a width of 1000 the upright one is at
        // 120, between 102 and 136.
        p.setPen(strokePen(withOpacity(accentColor(), opacity() * 1.6), 1.2));
        p.drawLine(QPointF(0.12 * w, 0), QPointF(0.12 * w, h));
        p.drawLine(QPointF(0, 0.18 * h), QPointF(w, 0.18 * h));
        p.restore();
    }
};

class HalftonePainter final : public PatternPainter
{
public:
    static constexpr double step = 22;

    HalftonePainter(QColor color, double opacity)
        : PatternPainter(AppPatternKind::Halftone, std::move(color), {}, opacity)
    {
    }

    void paint(QPainter &p, QSizeF size) const override
    {
        if (!(opacity() > 0))
            return;
        const double w = size.width(), h = size.height();
        const QPointF p1(0.12 * w, 0.16 * h);
        const QPointF p2(0.86 * w, 0.78 * h);
        const double shortest = std::min(w, h);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(color(), opacity()));
        const VisibleRows rows = visibleRows(p, step);
        for (double y = -step; y < h + step; y += step) {
            if (!rows.contains(y))
                continue;
            for (double x = -step; x < w + step; x += step) {
                // Each weight falls in a straight line from 1 at its centre to 0 at a radius taken
                // from the shorter side, so the two spots stay round in an area of any shape.
                const double t1 = std::clamp(1 - std::hypot(x - p1.x(), y - p1.y()) / (0.65 * shortest), 0.0, 1.0);
                const double t2 = std::clamp(1 - std::hypot(x - p2.x(), y - p2.y()) / (0.7 * shortest), 0.0, 1.0);
                double v = 0.9 * t1 + 0.9 * t2;
                // Leaves the ground beyond both spots empty. The negated test also drops the NaN
                // that an area of zero size gives at its centre, where 0 is divided by 0.
                if (!(v > 0))
                    continue;
                // The two weights can add up to more than 1 where the spots overlap; the cap holds
                // the radius to 3.0 at most. With v = 0.45 the radius is 0.33 + 1.35 = 1.68.
                v = std::min(v, 1.0);
                const double r = 0.6 * (1 - v) + 3.0 * v;
                p.drawEllipse(QPointF(x, y), r, r);
            }
        }
        p.restore();
    }
};

class PixelNoisePainter final : public PatternPainter
{
public:
    static constexpr double step = 18;

    PixelNoisePainter(QColor color, QColor accent, double opacity)
        : PatternPainter(AppPatternKind::Pixels, std::move(color), std::move(accent), opacity)
    {
    }

    void paint(QPainter &p, QSizeF size) const override
    {
        if (!(opacity() > 0))
            return;
        // The squares are filled with explicit colours, so the painter's pen and brush stay
        // untouched and need no save and restore.
        const QColor grey = withOpacity(color(), opacity());
        const QColor accent = withOpacity(accentColor(), opacity() * 1.4);
        const double w = size.width(), h = size.height();
        const VisibleRows rows = visibleRows(p, step);
        for (double y = 0; y < h + step; y += step) {
            if (!rows.contains(y))
                continue;
            for (double x = 0; x < w + step; x += step) {
                // Both loops start at 0, not one step before the edge, so the conversion to
                // unsigned never meets a negative number.
                const auto col = static_cast<quint64>(std::floor(x / step));
                const auto row = static_cast<quint64>(std::floor(y / step));
                // A cell's look depends on its column and row alone, which makes the noise
                // repeatable. Cell (0, 0) hashes to 0 and gets the 7 px square; cell (1, 0) leaves
                // remainder 14 and stays empty, as do all remainders above 2.
                const quint64 hash = (col * 1103515245ULL + row * 12345ULL) & 0x7FFFFFFFULL;
                switch (hash % 19) {
                // Offsets and sizes keep each square inside its 18 px cell, so neighbours never
                // touch: this one, the largest, ends at 10 across and 11 down.
                case 0: p.fillRect(QRectF(x + 3, y + 4, 7, 7), grey); break;
                case 1: p.fillRect(QRectF(x + 3, y + 4, 5, 5), grey); break;
                case 2: p.fillRect(QRectF(x + 4, y + 3, 6, 6), accent); break;
                default: break;
                }
            }
        }
    }
};

} // namespace

std::unique_ptr<PatternPainter> PatternPainter::forKind(AppPatternKind kind, const ColorScheme &scheme,
                                                        double opacity)
{
    switch (kind) {
    case AppPatternKind::DotsSparkles:
        return std::make_unique<DotsSparklesPainter>(scheme.onSurfaceVariant, scheme.primary, opacity);
    case AppPatternKind::Grid: return std::make_unique<GridPainter>(scheme.onSurfaceVariant, scheme.primary, opacity);
    case AppPatternKind::Halftone: return std::make_unique<HalftonePainter>(scheme.onSurface, opacity);
    case AppPatternKind::Pixels:
        return std::make_unique<PixelNoisePainter>(scheme.onSurfaceVariant, scheme.primary, opacity);
    // Leaves the switch for the null painter below, which also serves a value outside the
    // enumeration.
    case AppPatternKind::None: break;
    }
    return std::make_unique<NullPainter>();
}

bool PatternPainter::shouldRepaint(const PatternPainter &old) const
{
    if (old.kind() != kind())
        return true;
    // Compared exactly, so the smallest change of opacity asks for a repaint. Two null painters
    // have equal invalid colours and opacity 0, and ask for none.
    return old.color() != color() || old.accentColor() != accentColor() || old.opacity() != opacity();
}

} // namespace tavimo
