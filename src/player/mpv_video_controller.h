#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
struct mpv_render_context;

namespace tavimo {

class MpvPlayer;

// The video output of one player. With rendering on it owns a GL context (shared with the
// application's widgets) and renders libmpv frames into a texture that MpvVideoWidget shows;
// without it the player decodes into the null output (tests, benchmarks).
class MpvVideoController : public QObject
{
    Q_OBJECT
public:
    MpvVideoController(MpvPlayer *player, QString hardwareDecoding, bool renderToTexture, QObject *parent = nullptr);
    ~MpvVideoController() override;

    // Sets "hwdec", creates the render context and switches the player to "vo" "libmpv" and
    // "vid" "auto". Throws AppError when no GL context can be made.
    void attach();
    // Frees the render context; the player must still be alive.
    void release();

    const QString &hardwareDecoding() const { return m_hwdec; }
    bool rendersToTexture() const { return m_renderToTexture; }
    unsigned textureId() const;
    QSize textureSize() const;
    quint64 renderedFrames() const { return m_frames; }
    // Pixel size of the view that shows the texture; frames are rendered at this size.
    void setTargetSize(QSize pixels);

signals:
    void frameReady();

private:
    void scheduleRender();
    void renderFrame();

    QPointer<MpvPlayer> m_player;
    QString m_hwdec;
    bool m_renderToTexture;
    mpv_render_context *m_render = nullptr;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    QSize m_target;
    quint64 m_frames = 0;
    std::atomic_bool m_renderQueued{false};
};

} // namespace tavimo
