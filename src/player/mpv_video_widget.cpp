#include "player/mpv_video_widget.h"

#include "player/mpv_video_controller.h"
#include "ui/shared_gl_context.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace tavimo {

MpvVideoWidget::MpvVideoWidget(QWidget *parent) : QOpenGLWidget(parent)
{
    // Before the widget joins a window: the window's compositor must share the controller's textures.
    ensureSharedGlContext();
}

MpvVideoWidget::~MpvVideoWidget()
{
    makeCurrent();
    if (m_blitter.isCreated())
        m_blitter.destroy();
    doneCurrent();
}

void MpvVideoWidget::setController(MpvVideoController *controller)
{
    disconnect(m_frames);
    m_controller = controller;
    if (controller) {
        m_frames = connect(controller, &MpvVideoController::frameReady, this, qOverload<>(&QWidget::update));
        controller->setTargetSize(size() * devicePixelRatioF());
    }
    update();
}

void MpvVideoWidget::initializeGL()
{
    m_blitter.create();
}

void MpvVideoWidget::resizeGL(int w, int h)
{
    if (m_controller)
        m_controller->setTargetSize(QSize(w, h) * devicePixelRatioF());
}

void MpvVideoWidget::paintGL()
{
    QOpenGLFunctions *gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (!m_controller || m_controller->textureId() == 0)
        return;
    const QRect viewport(QPoint(0, 0), size() * devicePixelRatioF());
    // A texture still of an earlier size keeps its picture's aspect until the next frame comes.
    const QRectF target = MpvVideoController::fittedFrame(m_controller->textureSize(), viewport);
    m_blitter.bind();
    m_blitter.blit(m_controller->textureId(), QOpenGLTextureBlitter::targetTransform(target, viewport),
                   QOpenGLTextureBlitter::OriginTopLeft);
    m_blitter.release();
}

} // namespace tavimo
