#include "ui/glass_background.h"

#include "ui/components/dithered_image.h"
#include "ui/theme_scope.h"

#include <QPaintEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace tavimo {

namespace {

struct KindOpacities
{
    double primary, secondary, tertiary;
};

// Opacities of the wash and blobs: grid and dots templates glow a little more.
KindOpacities opacitiesFor(AppPatternKind kind, bool dark)
{
    switch (kind) {
    case AppPatternKind::Grid: return dark ? KindOpacities{0.17, 0.14, 0.22} : KindOpacities{0.14, 0.12, 0.19};
    case AppPatternKind::DotsSparkles:
        return dark ? KindOpacities{0.15, 0.12, 0.20} : KindOpacities{0.12, 0.10, 0.17};
    default: return dark ? KindOpacities{0.12, 0.10, 0.16} : KindOpacities{0.10, 0.08, 0.14};
    }
}

QColor at(QColor c, double opacity)
{
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

} // namespace

GlassBackground::GlassBackground(double intensity, QWidget *parent) : QWidget(parent), m_intensity(intensity)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void GlassBackground::setIntensity(double intensity)
{
    if (intensity == m_intensity)
        return;
    m_intensity = intensity;
    update();
}

GlassBackground::Layers GlassBackground::layersFor(const ColorScheme &scheme, const AppStyle *style,
                                                   double intensity)
{
    Layers out;
    out.base = scheme.surface;
    const AppBackgroundKind backgroundKind = style ? style->backgroundKind : AppBackgroundKind::None;
    const AppPatternKind patternKind = style ? style->patternKind : AppPatternKind::None;
    const double k = style ? style->backgroundIntensity : 1.0;
    const double c = std::clamp(std::clamp(intensity, 0.0, 1.0) * k, 0.0, 1.0);
    out.strength = c;

    const KindOpacities o = opacitiesFor(patternKind, scheme.isDark());
    if (backgroundKind == AppBackgroundKind::Gradient && c > 0) {
        out.gradient = true;
        out.washFrom = at(scheme.primary, o.primary * c);
        out.washTo = at(scheme.secondary, o.secondary * c);
        const QColor tertiary = scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
        out.topLeftBlob = at(tertiary, o.tertiary * c);
        out.bottomRightBlob = at(scheme.primary, o.primary * c);
    }
    if (patternKind != AppPatternKind::None && c > 0) {
        const double p = style ? style->patternOpacity : 0.0;
        out.pattern = PatternPainter::forKind(patternKind, scheme, p * c);
    }
    return out;
}

void GlassBackground::paintLayers(QPainter &painter, QSizeF size, const Layers &layers)
{
    const QRectF rect(QPointF(0, 0), size);
    painter.fillRect(rect, layers.base);
    if (layers.gradient) {
        QLinearGradient wash(rect.topLeft(), rect.bottomRight());
        wash.setColorAt(0, layers.washFrom);
        wash.setColorAt(1, layers.washTo);
        painter.fillRect(rect, wash);

        // Blobs fade to their own colour at zero opacity, so the fade never greys out.
        const double shortest = std::min(size.width(), size.height());
        QRadialGradient topLeft(rect.topLeft(), 1.1 * shortest);
        topLeft.setColorAt(0, layers.topLeftBlob);
        topLeft.setColorAt(1, at(layers.topLeftBlob, 0));
        painter.fillRect(rect, topLeft);
        QRadialGradient bottomRight(rect.bottomRight(), 1.2 * shortest);
        bottomRight.setColorAt(0, layers.bottomRightBlob);
        bottomRight.setColorAt(1, at(layers.bottomRightBlob, 0));
        painter.fillRect(rect, bottomRight);
    }
    if (layers.pattern) {
        painter.setRenderHint(QPainter::Antialiasing);
        layers.pattern->paint(painter, size);
    }
}

bool GlassBackground::cacheMatches(const Layers &layers, QSize pixelSize) const
{
    if (m_cache.isNull() || m_cache.size() != pixelSize || m_cache.devicePixelRatio() != devicePixelRatioF())
        return false;
    const Layers &old = m_cachedLayers;
    if (old.base != layers.base || old.gradient != layers.gradient || old.washFrom != layers.washFrom
        || old.washTo != layers.washTo || old.topLeftBlob != layers.topLeftBlob
        || old.bottomRightBlob != layers.bottomRightBlob)
        return false;
    if (bool(old.pattern) != bool(layers.pattern))
        return false;
    return !layers.pattern || !layers.pattern->shouldRepaint(*old.pattern);
}

QImage GlassBackground::renderLayers(QSizeF size, qreal dpr, const Layers &layers)
{
    // An opaque base makes an image without alpha, which is copied rather than blended. The
    // washes are dithered: at 8 bits their soft ramps band on a large window.
    return DitheredImage::render(
        size.toSize(), dpr, layers.base.alpha() == 255, [&](QPainter &p) { paintLayers(p, size, layers); },
        DitheredImage::Painting::ConcurrentBands);
}

void GlassBackground::resizeEvent(QResizeEvent *)
{
    if (isVisible() || size().isEmpty())
        return;
    const AppTheme &theme = ThemeScope::of(this);
    const AppStyle *style = theme.style ? &*theme.style : nullptr;
    m_pendingLayers = std::make_shared<Layers>(layersFor(theme.scheme, style, m_intensity));
    m_pending = QtConcurrent::run([size = QSizeF(size()), dpr = devicePixelRatioF(), layers = m_pendingLayers] {
        return renderLayers(size, dpr, *layers);
    });
}

void GlassBackground::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    const std::optional<AppStyle> &style = theme.style;
    Layers layers = layersFor(theme.scheme, style ? &*style : nullptr, m_intensity);

    const qreal dpr = devicePixelRatioF();
    const QSize pixelSize = (QSizeF(size()) * dpr).toSize();
    if (m_pending.isValid()) {
        m_cache = QPixmap::fromImage(m_pending.takeResult(), Qt::NoFormatConversion);
        // The worker is done with them once its result is in.
        m_cachedLayers = std::move(*m_pendingLayers);
        m_pendingLayers.reset();
        m_pending = {};
    }
    if (!cacheMatches(layers, pixelSize)) {
        m_cache = QPixmap::fromImage(renderLayers(QSizeF(size()), dpr, layers), Qt::NoFormatConversion);
        m_cachedLayers = std::move(layers);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_cache);
}

bool GlassBackground::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        update();
        return true;
    }
    return QWidget::event(event);
}

} // namespace tavimo
