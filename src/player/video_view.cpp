/*
 * Shows one controller's picture, either by painting software frames in this widget or by laying a
 * GL child over it, with a mask widget on top for rounded corners. setController picks the path;
 * painting, resizing and corner changes then follow it. Child and mask are created together for
 * the first GL controller and later hidden rather than deleted. The children get logical geometry,
 * a software controller gets its target size in device pixels.
 */
#include "player/video_view.h"

#include "player/mpv_video_controller.h"
#include "player/mpv_video_widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace tavimo {

namespace {

// The rounded corners drawn over the GL picture; the picture itself is never copied.
class CornerMask : public QWidget
{
public:
    explicit CornerMask(VideoView *view) : QWidget(view), m_view(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Leaves the area between the corners unfilled, so the picture below shows through.
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        VideoView::paintCorners(painter, rect(), m_view->cornerRadius(), color);
    }

private:
    // Also the parent widget, which deletes this mask, so the pointer stays valid for the mask's
    // life.
    VideoView *m_view;
};

} // namespace

VideoView::VideoView(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted: the frame or black.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoView::~VideoView() = default;

void VideoView::setController(MpvVideoController *controller)
{
    // Stops repaints driven by the previous controller; on the first call the handle is empty and
    // nothing happens.
    disconnect(m_frames);
    m_controller = controller;
    const bool gl = controller && controller->rendersToTexture();
    // The mask is made only here, together with the child, so code that finds m_gl set may use
    // m_cornerMask unchecked.
    if (gl && !m_gl) {
        m_gl = new MpvVideoWidget(this);
        m_gl->setGeometry(rect());
        m_cornerMask = new CornerMask(this);
        m_cornerMask->setGeometry(rect());
        // Input goes to the view and its page, as with the software picture.
        m_gl->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (m_gl) {
        // With a software controller or none, the child lets go of its old controller and hides,
        // which hands painting back to paintEvent.
        m_gl->setController(gl ? controller : nullptr);
        m_gl->setVisible(gl);
        // setCorners may have run before the mask existed, so the stored colour is copied now.
        static_cast<CornerMask *>(m_cornerMask)->color = m_cornerColor;
        m_cornerMask->setVisible(gl && m_cornerRadius > 0);
        m_cornerMask->raise();
    }
    if (controller && controller->rendersInSoftware()) {
        // frameReady comes from the render thread.
        m_frames = connect(controller, &MpvVideoController::frameReady, this, qOverload<>(&QWidget::update),
                           Qt::QueuedConnection);
        // A view of 800 by 450 at a pixel ratio of 2 asks for frames of 1600 by 900.
        controller->setTargetSize(size() * devicePixelRatioF());
    }
    update();
}

void VideoView::setCorners(double radius, const QColor &outside)
{
    if (m_cornerRadius == radius && m_cornerColor == outside)
        return;
    m_cornerRadius = radius;
    m_cornerColor = outside;
    if (m_cornerMask) {
        static_cast<CornerMask *>(m_cornerMask)->color = outside;
        m_cornerMask->setVisible(radius > 0 && glWidget());
        m_cornerMask->update();
    }
    update();
}

void VideoView::paintCorners(QPainter &painter, const QRect &rect, double radius, const QColor &outside)
{
    if (radius <= 0 || !outside.isValid())
        return;
    QPainterPath corners;
    corners.addRect(QRectF(rect));
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect), radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The rectangle minus the rounded one leaves just the four corner pieces. Save and restore
    // keep the antialiasing hint from reaching the caller's later drawing.
    painter.fillPath(corners.subtracted(rounded), outside);
    painter.restore();
}

MpvVideoWidget *VideoView::glWidget() const
{
    // Visibility is taken relative to the view, so the answer does not depend on whether the
    // window itself is shown.
    return m_gl && m_gl->isVisibleTo(this) ? m_gl.data() : nullptr;
}

QImage VideoView::grabFramebuffer()
{
    if (MpvVideoWidget *gl = glWidget())
        return gl->grabFramebuffer();
    return grab().toImage();
}

void VideoView::paintEvent(QPaintEvent *event)
{
    if (glWidget())
        return;
    QPainter painter(this);
    // Black also covers a software controller whose paintFrame returns false; the opaque-paint
    // attribute requires that the exposed area is filled.
    if (!(m_controller && m_controller->rendersInSoftware() && m_controller->paintFrame(painter, rect())))
        painter.fillRect(event->rect(), Qt::black);
    // Must come last, or the frame would cover the corners.
    paintCorners(painter, rect(), m_cornerRadius, m_cornerColor);
}

void VideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_gl) {
        m_gl->setGeometry(rect());
        m_cornerMask->setGeometry(rect());
    }
    if (m_controller && m_controller->rendersInSoftware())
        m_controller->setTargetSize(size() * devicePixelRatioF());
}

} // namespace tavimo
