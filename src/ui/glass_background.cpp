/*
 * Paints a themed backdrop of base colour, diagonal wash, two corner blobs and an optional
 * pattern. layersFor turns the theme into plain Layers, paintLayers draws them, per pixel on a
 * 16-bit image or else through the painter, and renderLayers yields a dithered image. The widget
 * keeps that image as a pixmap beside the layers it came from and renders again only when layers,
 * size or pixel ratio differ. A resize while hidden starts the render on a worker thread; the next
 * paint collects that result first and then checks it against the current state.
 */
#include "ui/glass_background.h"

#include "ui/components/dithered_image.h"
#include "ui/theme_scope.h"

#include <QPaintEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace tavimo {

namespace {

// Peak opacities by scheme colour, before layersFor multiplies them by the strength. Primary
// serves both the start of the wash and the bottom right blob.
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
    // Also covers a gradient without a pattern, which gets the faintest set.
    default: return dark ? KindOpacities{0.12, 0.10, 0.16} : KindOpacities{0.10, 0.08, 0.14};
    }
}

// Replaces the alpha and keeps the colour, so opacity 0 still carries the hue.
QColor at(QColor c, double opacity)
{
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

// The same washes through the painter, for any other device.
void paintWashes(QPainter &painter, QSizeF size, const GlassBackground::Layers &layers)
{
    const QRectF rect(QPointF(0, 0), size);
    painter.fillRect(rect, layers.base);
    // layersFor sets the wash and blob colours only together with `gradient`, so they must not be
    // used without it.
    if (!layers.gradient)
        return;
    QLinearGradient wash(rect.topLeft(), rect.bottomRight());
    wash.setColorAt(0, layers.washFrom);
    wash.setColorAt(1, layers.washTo);
    painter.fillRect(rect, wash);

    // Blobs fade to their own colour at zero opacity, so the fade never greys out.
    const double shortest = std::min(size.width(), size.height());
    // The radius follows the shorter side: at 1600 by 900 this blob reaches 990 and the other one
    // 1080.
    QRadialGradient topLeft(rect.topLeft(), 1.1 * shortest);
    topLeft.setColorAt(0, layers.topLeftBlob);
    topLeft.setColorAt(1, at(layers.topLeftBlob, 0));
    painter.fillRect(rect, topLeft);
    QRadialGradient bottomRight(rect.bottomRight(), 1.2 * shortest);
    bottomRight.setColorAt(0, layers.bottomRightBlob);
    bottomRight.setColorAt(1, at(layers.bottomRightBlob, 0));
    painter.fillRect(rect, bottomRight);
}

// A colour premultiplied, in 16-bit units.
struct Premultiplied
{
    float r = 0, g = 0, b = 0, a = 0;
};

// In this form laying one colour over another is source + destination * (1 - source alpha), the
// same for all four channels, which both pixel loops rely on.
Premultiplied premultiplied(const QColor &c)
{
    // Read at 16 bits a channel, so that the faint washes lose no steps before they are blended.
    const QRgba64 v = c.rgba64();
    const float alpha = v.alpha() / 65535.0f;
    return {v.red() * alpha, v.green() * alpha, v.blue() * alpha, float(v.alpha())};
}

// The surface, the diagonal wash and the two corner blobs, computed per pixel straight into a
// 16-bit premultiplied image: the same colours as the raster engine's gradients (interpolated
// premultiplied, padded, sampled at pixel centres), at a fraction of their cost on a window-sized
// layer. False when the painter is not on such an image with a plain scale and offset.
bool paintWashesDirectly(QPainter &painter, QSizeF size, const GlassBackground::Layers &layers)
{
    QPaintDevice *target = painter.device();
    // The cast is valid only because devType says the device is a QImage.
    auto *image = target && target->devType() == QInternal::Image ? static_cast<QImage *>(target) : nullptr;
    const QTransform transform = painter.deviceTransform();
    // The loops write straight to memory and would ignore a clip, and they map pixels with a
    // positive scale and an offset only, so a turned, sheared or mirrored painter takes the other
    // route.
    if (!image || image->format() != QImage::Format_RGBA64_Premultiplied || painter.hasClipping()
        || transform.type() > QTransform::TxScale || transform.m11() <= 0 || transform.m22() <= 0)
        return false;
    const QRectF device = transform.mapRect(QRectF(QPointF(0, 0), size));
    // The clamps keep the writes inside the image, which may hold only a band of the layer. With
    // dy = -256, a layer height of 900 and an image height of 256, the rows run from 0 to 256
    // instead of -256 to 644.
    const int left = std::clamp(int(std::lround(device.left())), 0, image->width());
    const int right = std::clamp(int(std::lround(device.right())), 0, image->width());
    const int top = std::clamp(int(std::lround(device.top())), 0, image->height());
    const int bottom = std::clamp(int(std::lround(device.bottom())), 0, image->height());

    const Premultiplied base = premultiplied(layers.base);
    const Premultiplied from = premultiplied(layers.washFrom);
    const Premultiplied to = premultiplied(layers.washTo);
    const Premultiplied tl = premultiplied(layers.topLeftBlob);
    const Premultiplied br = premultiplied(layers.bottomRightBlob);
    const double shortest = std::min(size.width(), size.height());
    // The wash position is (x * w + y * h) / (w * w + h * h), the projection on the diagonal. At
    // 1600 by 900 the centre gives 1685000 / 3370000 = 0.5 and the top right corner about 0.76.
    const double length2 = size.width() * size.width() + size.height() * size.height();
    // An empty size gives 0 here and below instead of a division by zero.
    const float invLength2 = length2 > 0 ? float(1 / length2) : 0.0f;
    const float invTl = shortest > 0 ? float(1 / (1.1 * shortest)) : 0.0f;
    const float invBr = shortest > 0 ? float(1 / (1.2 * shortest)) : 0.0f;
    // Turns device pixels back into layer coordinates: at scale 2 with no offset, pixel 10 has its
    // centre at 10.5 / 2 = 5.25.
    const float sx = float(1 / transform.m11()), sy = float(1 / transform.m22());
    const float dx = float(transform.dx()), dy = float(transform.dy());
    constexpr float unit = 1 / 65535.0f;

    const float w = float(size.width()), h = float(size.height());
#if defined(__SSE2__)
    const __m128 v0 = _mm_set1_ps(0.0f), v1 = _mm_set1_ps(1.0f), vUnit = _mm_set1_ps(unit);
    const __m128 vw = _mm_set1_ps(w), vh = _mm_set1_ps(h), vInvLength2 = _mm_set1_ps(invLength2);
    const __m128 vInvTl = _mm_set1_ps(invTl), vInvBr = _mm_set1_ps(invBr);
    // Four device pixels, measured in layer units.
    const __m128 vStep = _mm_set1_ps(4 * sx);
    const __m128 vOffset = _mm_set1_ps(32768.0f);
    const __m128i vFlip = _mm_set1_epi16(short(0x8000));
    const __m128 vBase[4] = {_mm_set1_ps(base.r), _mm_set1_ps(base.g), _mm_set1_ps(base.b), _mm_set1_ps(base.a)};
    const __m128 vFrom[4] = {_mm_set1_ps(from.r), _mm_set1_ps(from.g), _mm_set1_ps(from.b), _mm_set1_ps(from.a)};
    // The difference from start to end of the wash, so that each pixel needs only start + t *
    // span.
    const __m128 vSpan[4] = {_mm_set1_ps(to.r - from.r), _mm_set1_ps(to.g - from.g), _mm_set1_ps(to.b - from.b),
                             _mm_set1_ps(to.a - from.a)};
    const __m128 vTl[4] = {_mm_set1_ps(tl.r), _mm_set1_ps(tl.g), _mm_set1_ps(tl.b), _mm_set1_ps(tl.a)};
    const __m128 vBr[4] = {_mm_set1_ps(br.r), _mm_set1_ps(br.g), _mm_set1_ps(br.b), _mm_set1_ps(br.a)};
#endif
    for (int y = top; y < bottom; ++y) {
        // Four 16-bit values a pixel, in the order red, green, blue, alpha; pixel x starts at
        // index 4 * x.
        auto *out = reinterpret_cast<quint16 *>(image->scanLine(y));
        const float ly = (y + 0.5f - dy) * sy;
        int x = left;
#if defined(__SSE2__)
        // Four pixels a step, each channel in a register of its own.
        const __m128 vly = _mm_set1_ps(ly), vlyh = _mm_set1_ps(ly - h);
        // The parts that depend on y alone are the same along the row, so they are worked out once
        // here.
        const __m128 vlyTerm = _mm_mul_ps(vly, vh), vly2 = _mm_mul_ps(vly, vly), vlyh2 = _mm_mul_ps(vlyh, vlyh);
        __m128 vlx = _mm_setr_ps((x + 0.5f - dx) * sx, (x + 1.5f - dx) * sx, (x + 2.5f - dx) * sx,
                                 (x + 3.5f - dx) * sx);
        // Stops when fewer than four pixels are left; x carries on into the scalar loop below.
        for (; x + 4 <= right; x += 4, vlx = _mm_add_ps(vlx, vStep)) {
            __m128 c[4] = {vBase[0], vBase[1], vBase[2], vBase[3]};
            if (layers.gradient) {
                const __m128 t = _mm_min_ps(
                    v1, _mm_max_ps(v0, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(vlx, vw), vlyTerm), vInvLength2)));
                const __m128 d1 = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(vlx, vlx), vly2));
                // A blob's weight is 1 at its corner and falls in a straight line to 0 at its
                // radius: with radius 990, a distance of 495 gives 0.5. Beyond the radius the
                // maximum holds it at 0.
                const __m128 k1 = _mm_max_ps(v0, _mm_sub_ps(v1, _mm_mul_ps(d1, vInvTl)));
                const __m128 ex = _mm_sub_ps(vlx, vw);
                const __m128 d2 = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ex, ex), vlyh2));
                const __m128 k2 = _mm_max_ps(v0, _mm_sub_ps(v1, _mm_mul_ps(d2, vInvBr)));
                // The three keep factors are what each layer lets through from below, 1 minus its
                // alpha. They come from alpha alone, so the four channels share them.
                const __m128 keep0 = _mm_sub_ps(v1, _mm_mul_ps(_mm_add_ps(vFrom[3], _mm_mul_ps(t, vSpan[3])), vUnit));
                const __m128 keep1 = _mm_sub_ps(v1, _mm_mul_ps(_mm_mul_ps(k1, vTl[3]), vUnit));
                const __m128 keep2 = _mm_sub_ps(v1, _mm_mul_ps(_mm_mul_ps(k2, vBr[3]), vUnit));
                // The order is wash, top left blob, bottom right blob, as in paintWashes; another
                // order would change the colours where they overlap.
                for (int ch = 0; ch < 4; ++ch) {
                    __m128 v = c[ch];
                    v = _mm_add_ps(_mm_add_ps(vFrom[ch], _mm_mul_ps(t, vSpan[ch])), _mm_mul_ps(v, keep0));
                    v = _mm_add_ps(_mm_mul_ps(k1, vTl[ch]), _mm_mul_ps(v, keep1));
                    v = _mm_add_ps(_mm_mul_ps(k2, vBr[ch]), _mm_mul_ps(v, keep2));
                    c[ch] = v;
                }
            }
            // Pixel-major order, rounded to 16 bits: signed packing after a shift by half the range.
            _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
            // The shift brings 0 to 65535 into the signed range that the packing saturates to, and
            // flipping the top bit undoes it. 40000 becomes 7232 and then 40000 again, while a sum
            // slightly above 65535 ends at 65535 instead of wrapping.
            const __m128i p01 = _mm_packs_epi32(_mm_cvtps_epi32(_mm_sub_ps(c[0], vOffset)),
                                                _mm_cvtps_epi32(_mm_sub_ps(c[1], vOffset)));
            const __m128i p23 = _mm_packs_epi32(_mm_cvtps_epi32(_mm_sub_ps(c[2], vOffset)),
                                                _mm_cvtps_epi32(_mm_sub_ps(c[3], vOffset)));
            // Each register holds two pixels, so the second pair goes eight values further on. The
            // unaligned store is needed because `left` may be any pixel.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * x), _mm_xor_si128(p01, vFlip));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * x + 8), _mm_xor_si128(p23, vFlip));
        }
#endif
        // Handles the last pixels of a row, at most three after the SSE2 loop, or the whole row
        // without SSE2. Its formulas must stay equal to the vector ones, or the right edge would
        // show a seam.
        for (; x < right; ++x) {
            const float lx = (x + 0.5f - dx) * sx;
            float c[4] = {base.r, base.g, base.b, base.a};
            // Lays a premultiplied colour over c: a source alpha of half the range keeps half of
            // what is there.
            const auto over = [&c](float sr, float sg, float sb, float sa) {
                const float keep = 1 - sa * unit;
                c[0] = sr + c[0] * keep;
                c[1] = sg + c[1] * keep;
                c[2] = sb + c[2] * keep;
                c[3] = sa + c[3] * keep;
            };
            if (layers.gradient) {
                const float t = std::clamp((lx * w + ly * h) * invLength2, 0.0f, 1.0f);
                over(from.r + t * (to.r - from.r), from.g + t * (to.g - from.g), from.b + t * (to.b - from.b),
                     from.a + t * (to.a - from.a));
                const float k1 = std::max(0.0f, 1 - std::sqrt(lx * lx + ly * ly) * invTl);
                over(tl.r * k1, tl.g * k1, tl.b * k1, tl.a * k1);
                const float ex = lx - w, ey = ly - h;
                const float k2 = std::max(0.0f, 1 - std::sqrt(ex * ex + ey * ey) * invBr);
                over(br.r * k2, br.g * k2, br.b * k2, br.a * k2);
            }
            // Clamped before the conversion, because a rounding excess above 65535 would wrap to
            // almost 0 in a quint16.
            for (int ch = 0; ch < 4; ++ch)
                out[4 * x + ch] = quint16(std::lround(std::clamp(c[ch], 0.0f, 65535.0f)));
        }
    }
    return true;
}

} // namespace

GlassBackground::GlassBackground(double intensity, QWidget *parent) : QWidget(parent), m_intensity(intensity)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Tells Qt not to clear the widget before painting, which obliges paintEvent to cover its
    // whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void GlassBackground::setIntensity(double intensity)
{
    if (intensity == m_intensity)
        return;
    // The cache needs no clearing: the next paint derives new layers from this value and compares
    // them with the cached ones.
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
    // The intensity is clamped before the style's factor and the product again after it. An
    // intensity of 2 with factor 0.5 gives 0.5, and 0.8 with factor 1.5 gives 1.
    const double c = std::clamp(std::clamp(intensity, 0.0, 1.0) * k, 0.0, 1.0);
    out.strength = c;

    const KindOpacities o = opacitiesFor(patternKind, scheme.isDark());
    if (backgroundKind == AppBackgroundKind::Gradient && c > 0) {
        out.gradient = true;
        // A dark grid style at strength 0.5 starts its wash at 0.17 * 0.5 = 0.085.
        out.washFrom = at(scheme.primary, o.primary * c);
        out.washTo = at(scheme.secondary, o.secondary * c);
        // A scheme without a tertiary colour falls back to its secondary one for the blob.
        const QColor tertiary = scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
        out.topLeftBlob = at(tertiary, o.tertiary * c);
        out.bottomRightBlob = at(scheme.primary, o.primary * c);
    }
    // Independent of the gradient, so a pattern can also lie on the plain base colour. At strength
    // 0 there is none, and paintLayers skips it.
    if (patternKind != AppPatternKind::None && c > 0) {
        const double p = style ? style->patternOpacity : 0.0;
        out.pattern = PatternPainter::forKind(patternKind, scheme, p * c);
    }
    return out;
}

void GlassBackground::paintLayers(QPainter &painter, QSizeF size, const Layers &layers)
{
    // The direct route returns false before it writes anything, so the painter route starts on an
    // untouched target.
    if (!paintWashesDirectly(painter, size, layers))
        paintWashes(painter, size, layers);
    if (layers.pattern) {
        painter.setRenderHint(QPainter::Antialiasing);
        layers.pattern->paint(painter, size);
    }
}

namespace {
// Takes the existing layers first and the wanted ones second, because the new pattern is asked
// whether it must repaint over the old. Strength is not compared, since it shows only through the
// colours and the pattern.
bool sameLayers(const GlassBackground::Layers &a, const GlassBackground::Layers &b)
{
    if (a.base != b.base || a.gradient != b.gradient || a.washFrom != b.washFrom || a.washTo != b.washTo
        || a.topLeftBlob != b.topLeftBlob || a.bottomRightBlob != b.bottomRightBlob)
        return false;
    if (bool(a.pattern) != bool(b.pattern))
        return false;
    return !b.pattern || !b.pattern->shouldRepaint(*a.pattern);
}
} // namespace

bool GlassBackground::cacheMatches(const Layers &layers, QSize pixelSize) const
{
    // Pixel size alone is not enough: 200 by 100 at ratio 2 and 400 by 200 at ratio 1 have equal
    // pixels but are drawn at different sizes.
    if (m_cache.isNull() || m_cache.size() != pixelSize || m_cache.devicePixelRatio() != devicePixelRatioF())
        return false;
    return sameLayers(m_cachedLayers, layers);
}

// Works on its arguments alone and returns a QImage, not a QPixmap, because prerender runs it off
// the GUI thread.
QImage GlassBackground::renderLayers(QSizeF size, qreal dpr, const Layers &layers)
{
    // An opaque base makes an image without alpha, which is copied rather than blended. The
    // washes are dithered: at 8 bits their soft ramps band on a large window.
    return DitheredImage::render(
        size.toSize(), dpr, layers.base.alpha() == 255, [&](QPainter &p) { paintLayers(p, size, layers); },
        DitheredImage::Painting::ConcurrentBands);
}

void GlassBackground::prerender(QSize size, qreal dpr, Layers layers)
{
    // A visible widget renders in paintEvent; only a hidden one has its picture made ahead.
    if (isVisible() || size.isEmpty())
        return;
    // An equal request already under way is kept. m_pendingLayers may be dereferenced here because
    // it is set and reset together with m_pending.
    if (m_pending.isValid() && m_pendingSize == size && m_pendingDpr == dpr && sameLayers(*m_pendingLayers, layers))
        return;
    m_pendingLayers = std::make_shared<Layers>(std::move(layers));
    m_pendingSize = size;
    m_pendingDpr = dpr;
    // The task holds copies and a shared pointer to its layers but not the widget, so it may
    // outlive the widget or be replaced by a newer request without losing its data.
    m_pending = QtConcurrent::run([size = QSizeF(size), dpr, layers = m_pendingLayers] {
        return renderLayers(size, dpr, *layers);
    });
}

void GlassBackground::resizeEvent(QResizeEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    prerender(size(), devicePixelRatioF(), layersFor(theme.scheme, theme.style ? &*theme.style : nullptr, m_intensity));
}

void GlassBackground::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    const std::optional<AppStyle> &style = theme.style;
    Layers layers = layersFor(theme.scheme, style ? &*style : nullptr, m_intensity);

    const qreal dpr = devicePixelRatioF();
    const QSize pixelSize = (QSizeF(size()) * dpr).toSize();
    if (m_pending.isValid()) {
        // takeResult waits if the worker is still busy, and the wait is at most the rest of that
        // render. The result becomes the cache even when it is out of date, and the check below
        // then rejects it.
        m_cache = QPixmap::fromImage(m_pending.takeResult(), Qt::NoFormatConversion);
        // The worker is done with them once its result is in.
        m_cachedLayers = std::move(*m_pendingLayers);
        m_pendingLayers.reset();
        m_pending = {};
    }
    if (!cacheMatches(layers, pixelSize)) {
        // Rendered on the spot when no picture fits. The layers are moved into the cache only
        // afterwards, since the render reads them.
        m_cache = QPixmap::fromImage(renderLayers(QSizeF(size()), dpr, layers), Qt::NoFormatConversion);
        m_cachedLayers = std::move(layers);
    }
    QPainter painter(this);
    // The pixmap carries its pixel ratio, so it covers the widget in logical units without being
    // scaled here.
    painter.drawPixmap(0, 0, m_cache);
}

bool GlassBackground::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        // A repaint is enough, because paintEvent reads the theme afresh and the cache check
        // notices any difference.
        update();
        return true;
    }
    return QWidget::event(event);
}

} // namespace tavimo
