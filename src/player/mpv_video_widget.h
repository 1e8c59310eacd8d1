#pragma once

#include <QOpenGLTextureBlitter>
#include <QOpenGLWidget>
#include <QPointer>

namespace tavimo {

class MpvVideoController;

// Shows the frames that a MpvVideoController renders; black while there is none.
class MpvVideoWidget : public QOpenGLWidget
{
    Q_OBJECT
public:
    explicit MpvVideoWidget(QWidget *parent = nullptr);
    ~MpvVideoWidget() override;

    void setController(MpvVideoController *controller);
    MpvVideoController *controller() const { return m_controller; }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    QPointer<MpvVideoController> m_controller;
    QMetaObject::Connection m_frames;
    QOpenGLTextureBlitter m_blitter;
};

} // namespace tavimo
