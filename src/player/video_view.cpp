#include "player/video_view.h"

#include "player/mpv_video_controller.h"
#include "player/mpv_video_widget.h"

#include <QPaintEvent>
#include <QPainter>

namespace tavimo {

VideoView::VideoView(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted: the frame or black.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoView::~VideoView() = default;

void VideoView::setController(MpvVideoController *controller)
{
    disconnect(m_frames);
    m_controller = controller;
    const bool gl = controller && controller->rendersToTexture();
    if (gl && !m_gl) {
        m_gl = new MpvVideoWidget(this);
        m_gl->setGeometry(rect());
        // Input goes to the view and its page, as with the software picture.
        m_gl->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (m_gl) {
        m_gl->setController(gl ? controller : nullptr);
        m_gl->setVisible(gl);
    }
    if (controller && controller->rendersInSoftware()) {
        // frameReady comes from the render thread.
        m_frames = connect(controller, &MpvVideoController::frameReady, this, qOverload<>(&QWidget::update),
                           Qt::QueuedConnection);
        controller->setTargetSize(size() * devicePixelRatioF());
    }
    update();
}

MpvVideoWidget *VideoView::glWidget() const
{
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
    if (m_controller && m_controller->rendersInSoftware() && m_controller->paintFrame(painter, rect()))
        return;
    painter.fillRect(event->rect(), Qt::black);
}

void VideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_gl)
        m_gl->setGeometry(rect());
    if (m_controller && m_controller->rendersInSoftware())
        m_controller->setTargetSize(size() * devicePixelRatioF());
}

} // namespace tavimo
