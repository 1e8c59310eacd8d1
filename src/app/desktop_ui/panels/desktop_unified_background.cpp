/*
 * Paints a base colour over the whole widget and, on top of it, one cached layer holding the
 * chosen picture. refresh copies the settings into members and drops the cached layer when one of
 * them changed; a resize drops it too. Each paint asks composed for the layer, which is rebuilt
 * only when its key no longer matches the current picture.
 */
#include "app/desktop_ui/panels/desktop_unified_background.h"

#include "state/app_state.h"
#include "ui/components/backdrop_blur.h"

#include <QImageReader>
#include <QPainter>

namespace tavimo {

DesktopUnifiedBackground::DesktopUnifiedBackground(AppState &appState, QColor baseColor, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_baseColor(baseColor), m_network(this)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

void DesktopUnifiedBackground::setBaseColor(QColor color)
{
    if (color == m_baseColor)
        return;
    m_baseColor = color;
    update();
}

void DesktopUnifiedBackground::refresh()
{
    const AppSettings &s = m_appState.settings();
    const double opacity = std::clamp(s.desktopBackgroundOpacity, 0.0, 1.0);
    const double blur = std::clamp(s.desktopBackgroundBlurSigma, 0.0, maxBlurSigma);
    const DesktopBackgroundSource source = desktopBackgroundSource(s.desktopBackgroundImage);
    // The comparison uses the clamped values, so a setting that moves outside its range causes no
    // redraw.
    if (source == m_source && opacity == m_opacity && blur == m_blur)
        return;
    m_opacity = opacity;
    m_blur = blur;
    // The picture is loaded again only for a new source; a change of opacity or blur reuses the
    // one in memory.
    if (!(source == m_source)) {
        m_source = source;
        m_network.setUrl(source.kind == DesktopBackgroundSource::Kind::network ? std::optional(source.location)
                                                                               : std::nullopt);
        if (source.kind == DesktopBackgroundSource::Kind::file) {
            // A file that cannot be read keeps the old picture out and draws nothing.
            QImageReader reader(source.location);
            reader.setAutoTransform(true);
            m_file = reader.read();
        } else {
            m_file = QImage();
        }
    }
    m_composedKey = -1;
    update();
}

QImage DesktopUnifiedBackground::picture() const
{
    if (m_source.kind == DesktopBackgroundSource::Kind::network)
        return m_network.state() == CoverPicture::State::Loaded ? m_network.image() : QImage();
    return m_file;
}

void DesktopUnifiedBackground::resizeEvent(QResizeEvent *) { m_composedKey = -1; }

const QImage &DesktopUnifiedBackground::composed()
{
    const QImage source = picture();
    const qint64 key = source.cacheKey();
    // A null picture has the key 0, not -1, so "nothing to draw" is remembered as well.
    if (key == m_composedKey)
        return m_composed;
    m_composedKey = key;
    m_composed = QImage();
    if (source.isNull() || width() <= 0 || height() <= 0)
        return m_composed;
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QSizeF drawn = source.size();
        // Sizes here are device pixels. In an 800x600 area a 1000x500 network picture grows to
        // 1200x600 and starts at x = -200, while a 400x300 file keeps its size and starts at (200,
        // 150).
        if (m_source.kind == DesktopBackgroundSource::Kind::network) {
            drawn.scale(QSizeF(pixels), Qt::KeepAspectRatioByExpanding); // cover, cropping the rest
        } else if (drawn.width() > pixels.width() || drawn.height() > pixels.height()) {
            drawn.scale(QSizeF(pixels), Qt::KeepAspectRatio); // a local picture only shrinks
        }
        const QRectF target((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2,
                            drawn.width(), drawn.height());
        if (m_opacity < 1)
            p.setOpacity(m_opacity);
        p.drawImage(target, source);
    }
    // The setting is in logical pixels and the layer in device pixels: sigma 10 at ratio 2 blurs
    // with 20.
    if (m_blur > 0)
        layer = BackdropBlur::blur(layer, m_blur * dpr);
    // Set only after the drawing above, which counts in device pixels; paintEvent then places the
    // layer by its logical size.
    layer.setDevicePixelRatio(dpr);
    m_composed = layer;
    return m_composed;
}

void DesktopUnifiedBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_baseColor);
    const QImage &layer = composed();
    if (!layer.isNull())
        p.drawImage(QPointF(0, 0), layer);
}

} // namespace tavimo
