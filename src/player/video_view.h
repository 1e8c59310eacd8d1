#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QPainter;

namespace tavimo {

class MpvVideoController;
class MpvVideoWidget;

// The picture of a player's video output, black while there is none. A software-rendering output
// is painted here as a plain raster widget; for an OpenGL output a MpvVideoWidget child fills the
// view. That child is made only then: any QOpenGLWidget switches its whole window to GL
// composition, which costs every frame on a software rasteriser.
class VideoView : public QWidget
{
    Q_OBJECT
public:
    explicit VideoView(QWidget *parent = nullptr);
    ~VideoView() override;

    void setController(MpvVideoController *controller);
    MpvVideoController *controller() const { return m_controller; }
    // The picture as shown, at the view's pixel size.
    QImage grabFramebuffer();
    // The GL child, while an OpenGL output is shown.
    MpvVideoWidget *glWidget() const;
    // Fills what lies outside the rounded rectangle of rect with the colour (nothing at radius 0).
    static void paintCorners(QPainter &painter, const QRect &rect, double radius, const QColor &outside);
    // Rounds the picture's corners: outside the radius the view shows `outside` (the colour of
    // what frames it) instead of the picture. A radius of 0 shows the square picture.
    void setCorners(double radius, const QColor &outside);
    double cornerRadius() const { return m_cornerRadius; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<MpvVideoController> m_controller;
    QMetaObject::Connection m_frames;
    QPointer<MpvVideoWidget> m_gl;
    double m_cornerRadius = 0;
    QColor m_cornerColor;
    // Over the GL child, which draws into its own surface: a transparent layer with the corners.
    QWidget *m_cornerMask = nullptr;
};

} // namespace tavimo
