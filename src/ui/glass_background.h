#pragma once

#include "ui/app_style.h"
#include "ui/color/color_scheme.h"
#include "ui/pattern_painter.h"

#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <memory>

namespace tavimo {

// The app-wide backdrop under every page: the theme's surface, for gradient templates a
// diagonal colour wash with two soft blobs, and the template's pattern. It reads the theme of
// the nearest ThemeScope and lets every pointer event through to what lies above it.
class GlassBackground : public QWidget
{
    Q_OBJECT
public:
    explicit GlassBackground(double intensity = 1.0, QWidget *parent = nullptr);

    double intensity() const { return m_intensity; }
    void setIntensity(double intensity);

    // What the backdrop draws for a scheme, an optional style and an intensity.
    struct Layers
    {
        QColor base;
        // Clamped intensity times the style's background intensity.
        double strength = 0;
        bool gradient = false;
        QColor washFrom, washTo;
        QColor topLeftBlob, bottomRightBlob;
        // Null when no pattern is drawn.
        std::unique_ptr<PatternPainter> pattern;
    };
    static Layers layersFor(const ColorScheme &scheme, const AppStyle *style, double intensity);
    static void paintLayers(QPainter &painter, QSizeF size, const Layers &layers);
    // The layers painted into an image of the given device pixels; safe on any thread.
    static QImage renderLayers(QSizeF size, qreal dpr, const Layers &layers);

    // Before the first show: starts painting these layers at this size on a worker, so that the
    // window's owner can begin it while it still builds its pages. A later call or resize with
    // the same size and layers keeps the one under way.
    void prerender(QSize size, qreal dpr, Layers layers);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool cacheMatches(const Layers &layers, QSize pixelSize) const;

    double m_intensity;
    // The painted backdrop and what it was painted from: repainting it only when a colour,
    // opacity or size changes keeps page rebuilds above it cheap.
    QPixmap m_cache;
    Layers m_cachedLayers;
    // Before the first show the backdrop is painted on a worker while the window lays itself
    // out; the first paint takes it when nothing changed meanwhile.
    QFuture<QImage> m_pending;
    std::shared_ptr<Layers> m_pendingLayers;
    QSize m_pendingSize;
    qreal m_pendingDpr = 0;
};

} // namespace tavimo
