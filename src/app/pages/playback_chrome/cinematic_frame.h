#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace tavimo {

class VideoView;

// The desktop playback layouts' frame around the video surface: windowed, a frosted panel (backdrop blur
// 14, 1 px border, translucent fill, radius 30) inside outer margins of 20 left and right, 16 at
// the top and 20 at the bottom, with the surface 16 px inside it and the picture's corners
// rounded to 30. In full screen the surface fills the frame with none of these.
class CinematicFrame : public QWidget
{
    Q_OBJECT
public:
    static constexpr int marginSide = 20;
    static constexpr int marginTop = 16;
    static constexpr int marginBottom = 20;
    static constexpr int innerGap = 16;
    static constexpr int radius = 30;
    static constexpr double blurSigma = 14;

    // Takes the surface into its layout; the video's corners follow the frame. The video may
    // come later (setVideo), when the first file opens.
    CinematicFrame(QWidget *surface, VideoView *video, QWidget *parent = nullptr);

    void setVideo(VideoView *video);
    void setFullscreen(bool fullscreen);
    bool fullscreen() const { return m_fullscreen; }
    // The panel's rectangle, empty in full screen.
    QRect panelRect() const;
    // Where the surface stands: inside the panel, or the whole frame in full screen.
    QRect surfaceRect() const;
    // The panel's colour as seen, its translucent fill over what lies behind it.
    QColor panelColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply();

    QWidget *m_surface;
    QPointer<VideoView> m_video;
    bool m_fullscreen = false;
    // The blurred backdrop for the present size and theme: the picture repaints many times a
    // second and the backdrop behind the panel does not change with it.
    QImage m_blurred;
    QRgb m_blurredOver = 0;
};

} // namespace tavimo
