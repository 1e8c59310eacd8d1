#pragma once

#include "player/video_render_mode.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QPainter;
struct mpv_render_context;

namespace tavimo {

class MpvPlayer;

// The video output of one player. With rendering on it renders libmpv frames either through
// OpenGL into a texture (a GL context shared with the application's widgets) or, where there is
// no hardware GL (see currentVideoRenderMode), through libmpv's CPU renderer on a thread of its
// own into double-buffered images. VideoView shows either. Without rendering the player decodes
// into the null output (tests, benchmarks).
class MpvVideoController : public QObject
{
    Q_OBJECT
public:
    MpvVideoController(MpvPlayer *player, QString hardwareDecoding, bool renderVideo, QObject *parent = nullptr);
    ~MpvVideoController() override;

    // Sets "hwdec", picks the render path, creates the render context and switches the player to
    // "vo" "libmpv" and "vid" "auto". Throws AppError when the render context cannot be made.
    void attach();
    // Frees the render context; the player must still be alive.
    void release();

    const QString &hardwareDecoding() const { return m_hwdec; }
    bool rendersVideo() const { return m_renderVideo; }
    bool rendersToTexture() const { return m_renderVideo && !m_software; }
    // Set by attach(): frames come as images (paintFrame, frameImage) instead of a texture.
    bool rendersInSoftware() const { return m_renderVideo && m_software; }
    unsigned textureId() const;
    QSize textureSize() const;
    // Software path: draws the latest frame fitted into target (fittedFrame), the rest black;
    // false when there is none yet.
    bool paintFrame(QPainter &painter, const QRectF &target) const;
    // Where a frame rendered at frameSize goes in target: as large as fits at the frame's own
    // aspect, centred. A frame rendered for an earlier size of the view (the first one after a
    // resize) keeps its picture's aspect instead of being stretched over the view.
    static QRectF fittedFrame(const QSizeF &frameSize, const QRectF &target);
    // Software path: a copy of the latest frame; null when there is none.
    QImage frameImage() const;
    quint64 renderedFrames() const { return m_frames.load(); }
    // Pixel size of the view that shows the frames; frames are rendered at this size.
    void setTargetSize(QSize pixels);

signals:
    // Emitted on the software render thread for that path; connect with a queued or auto connection.
    void frameReady();

private:
    void scheduleRender();
    void renderFrame();
    void startSoftware();
    void softwareLoop();
    void stopSoftware();

    QPointer<MpvPlayer> m_player;
    QString m_hwdec;
    bool m_renderVideo;
    bool m_software = false;
    mpv_render_context *m_render = nullptr;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    QSize m_target;
    std::atomic<quint64> m_frames{0};
    std::atomic_bool m_renderQueued{false};

    // Software path. The render thread draws into m_back, then swaps it with m_front under
    // m_lock; the GUI thread reads m_front only under m_lock, so neither image is ever shared.
    std::thread m_worker;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_wakePending = false;
    bool m_stopWorker = false;
    QSize m_swTarget;
    QImage m_front;
    QImage m_back;
};

} // namespace tavimo
