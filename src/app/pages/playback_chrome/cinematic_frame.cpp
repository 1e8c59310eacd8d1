/*
 * Places the video surface inside a painted panel and drops margins, panel and rounding in full
 * screen. apply() is the one place that pushes the state to the layout, the surface and the video,
 * and the constructor, the setters and palette changes go through it. paintEvent() draws the panel
 * over a cached blurred backdrop, which resizing and palette changes discard.
 */
#include "app/pages/playback_chrome/cinematic_frame.h"

#include "player/mpv_video_controller.h"
#include "player/video_view.h"
#include "ui/components/backdrop_blur.h"
#include "ui/theme_scope.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tavimo {

namespace {

QColor frameFill(const ColorScheme &scheme)
{
    QColor fill = scheme.isDark() ? QColor(255, 255, 255) : scheme.surfaceContainerHighest;
    fill.setAlphaF(scheme.isDark() ? 0.06 : 0.55);
    return fill;
}

QColor frameBorder(const ColorScheme &scheme)
{
    QColor border = scheme.isDark() ? QColor(255, 255, 255) : scheme.outlineVariant;
    border.setAlphaF(scheme.isDark() ? 0.14 : 0.8);
    return border;
}

// Mixes the two colours by the upper one's alpha into an opaque result; the lower one's own alpha
// is ignored. White at 0.06 over black gives 0.06 in each channel.
QColor over(const QColor &top, const QColor &below)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

} // namespace

CinematicFrame::CinematicFrame(QWidget *surface, VideoView *video, QWidget *parent)
    : QWidget(parent), m_surface(surface), m_video(video)
{
    setObjectName(u"cinematicFrame"_qs);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(surface, 1);
    apply();
}

void CinematicFrame::setVideo(VideoView *video)
{
    m_video = video;
    apply();
}

void CinematicFrame::setFullscreen(bool fullscreen)
{
    if (m_fullscreen == fullscreen)
        return;
    m_fullscreen = fullscreen;
    apply();
}

QRect CinematicFrame::panelRect() const
{
    // The empty rectangle is also what makes paintEvent() return before it draws anything.
    if (m_fullscreen)
        return {};
    return rect().adjusted(marginSide, marginTop, -marginSide, -marginBottom);
}

QRect CinematicFrame::surfaceRect() const
{
    if (m_fullscreen)
        return rect();
    // In a 1000 x 600 frame the panel is 960 x 564 at (20, 16) and the surface 928 x 532 at (36,
    // 32). apply() reaches the same place through the layout margins, so the two calculations have
    // to change together.
    return panelRect().adjusted(innerGap, innerGap, -innerGap, -innerGap);
}

QColor CinematicFrame::panelColor() const
{
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    return over(frameFill(scheme), scheme.surface);
}

void CinematicFrame::apply()
{
    const int gap = m_fullscreen ? 0 : innerGap;
    if (m_fullscreen)
        layout()->setContentsMargins(0, 0, 0, 0);
    else
        layout()->setContentsMargins(marginSide + gap, marginTop + gap, marginSide + gap, marginBottom + gap);
    m_surface->setProperty("cornerRadius", m_fullscreen ? 0 : radius);
    m_surface->update();
    // The guarded pointer is null until a video is set and again once the view is destroyed.
    if (m_video)
        m_video->setCorners(m_fullscreen ? 0 : radius, panelColor());
    update();
}

void CinematicFrame::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A theme change reaches the frame as a new palette.
    if (event->type() == QEvent::PaletteChange) {
        // The blur was made over the old colours, so it is dropped before apply() asks for a
        // repaint.
        m_blurred = QImage();
        apply();
    }
}

void CinematicFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_blurred = QImage();
}

void CinematicFrame::paintEvent(QPaintEvent *)
{
    const QRect panel = panelRect();
    if (panel.isEmpty())
        return;
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 px border on pixel centres, which keeps its straight edges
    // sharp and inside the panel.
    const QRectF box = QRectF(panel).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    // Painting during a capture leaves the backdrop out, so it does not start another capture from
    // within the first.
    if (!BackdropBlur::capturing()) {
        // Size and surface colour identify the cached blur. A null image has size 0 x 0 and fails
        // the test, which is how a reset leads to a new capture on the next paint.
        if (m_blurred.size() != size() || m_blurredOver != scheme.surface.rgba()) {
            QImage behind = BackdropBlur::capture(this, rect());
            m_blurred = BackdropBlur::blur(behind, blurSigma);
            m_blurredOver = scheme.surface.rgba();
        }
        // The clip has to end before the border is drawn, or it would cut off the outer half of
        // the stroke.
        p.save();
        p.setClipPath(shape);
        p.drawImage(QPoint(0, 0), m_blurred);
        p.restore();
    }
    p.setPen(QPen(frameBorder(scheme), 1));
    p.setBrush(frameFill(scheme));
    p.drawPath(shape);
}

} // namespace tavimo
