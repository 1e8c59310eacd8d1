/*
 * Brings libmpv's video to the interface by one of two paths that attach chooses. With OpenGL,
 * queued calls render on this object's thread into a framebuffer whose texture the widget reads.
 * In software, a worker thread renders into a back image and swaps it under m_lock with the front
 * image that gets painted. Both are driven by libmpv's update callback through scheduleRender and
 * report through frameReady. The render context must be freed before the player's handle is
 * destroyed, which is why release hangs on the player's aboutToDispose.
 */
#include "player/mpv_video_controller.h"

#include "core/errors.h"
#include "player/mpv_library.h"
#include "player/mpv_player.h"
#include "ui/shared_gl_context.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>

#include <mpv/render_gl.h>

#include <cstdlib>

#include <pthread.h>

namespace tavimo {

namespace {
// Resolves names in the context current on the calling thread, so one must be current while the
// render context is created.
void *procAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

// Used while no usable target size is known and, with OpenGL, no video size either.
constexpr QSize fallbackSize(640, 360);

// libmpv's CPU renderer takes its fast paths on rows and a start aligned to 64 bytes.
QImage alignedFrame(QSize size)
{
    // Rounds the row up to a multiple of 64: 641 pixels are 2564 bytes and become 2624, while 640
    // pixels stay at 2560. The total is then a multiple of 64 too, as aligned_alloc requires.
    const qsizetype stride = (qsizetype(size.width()) * 4 + 63) / 64 * 64;
    void *data = std::aligned_alloc(64, size_t(stride) * size_t(size.height()));
    if (!data)
        return {};
    // The image takes over the buffer; the cleanup function frees it when the last QImage sharing
    // it goes.
    return QImage(static_cast<uchar *>(data), size.width(), size.height(), stride, QImage::Format_RGB32,
                  [](void *bytes) { std::free(bytes); }, data);
}
} // namespace

MpvVideoController::MpvVideoController(MpvPlayer *player, QString hardwareDecoding, bool renderVideo, QObject *parent)
    : QObject(parent), m_player(player), m_hwdec(std::move(hardwareDecoding)), m_renderVideo(renderVideo)
{
    // Direct, so that the render context is gone before the signal returns and the player goes on
    // to destroy its handle.
    connect(player, &MpvPlayer::aboutToDispose, this, &MpvVideoController::release, Qt::DirectConnection);
}

MpvVideoController::~MpvVideoController()
{
    release();
}

// Needs a started player. Without video rendering it sets just the decoder and the track.
void MpvVideoController::attach()
{
    if (!m_player)
        return;
    m_software = m_renderVideo && currentVideoRenderMode() == VideoRenderMode::Software;
    // The CPU renderer has no GPU interop: a hardware decoder can only hand frames back to memory.
    m_player->setPropertyString(u"hwdec"_qs, m_software && m_hwdec == u"auto-safe" ? u"auto-copy-safe"_qs : m_hwdec);
    if (m_software) {
        startSoftware();
    } else if (m_renderVideo) {
        QOpenGLContext *shared = ensureSharedGlContext();
        if (!shared)
            throw AppError(QStringLiteral("Video output could not create the shared OpenGL context"));
        m_context = std::make_unique<QOpenGLContext>();
        // Sharing is what makes the texture rendered here usable in the widget's context; it must
        // be set before create().
        m_context->setShareContext(shared);
        m_context->setFormat(shared->format());
        m_surface = std::make_unique<QOffscreenSurface>();
        m_surface->setFormat(m_context->format());
        m_surface->create();
        if (!m_context->create() || !m_context->makeCurrent(m_surface.get()))
            throw AppError(QStringLiteral("Video output could not create an OpenGL context"));

        mpv_opengl_init_params gl{procAddress, nullptr};
        int advanced = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
            {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        // The player's handle means the library is loaded.
        const MpvLibrary &mpv = MpvLibrary::instance();
        const int rc = mpv.render_context_create(&m_render, m_player->handle(), params);
        // Done before the result is looked at, so the context is not left current when the failure
        // throws.
        m_context->doneCurrent();
        if (rc < 0) {
            m_render = nullptr;
            throw AppError(u"Video output could not start: " + QString::fromUtf8(mpv.error_string(rc)));
        }
        // Set before the video output starts, so that its first update is not missed.
        mpv.render_context_set_update_callback(
            m_render, [](void *self) { static_cast<MpvVideoController *>(self)->scheduleRender(); }, this);
        // This output needs an existing render context, so it is chosen after the creation
        // succeeded.
        m_player->setPropertyString(u"vo"_qs, u"libmpv"_qs);
    }
    // Selected last, so that decoding begins with the output in place.
    m_player->setPropertyString(u"vid"_qs, u"auto"_qs);
}

void MpvVideoController::startSoftware()
{
    int advanced = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    const MpvLibrary &mpv = MpvLibrary::instance();
    const int rc = mpv.render_context_create(&m_render, m_player->handle(), params);
    if (rc < 0) {
        m_render = nullptr;
        throw AppError(u"Video output could not start: " + QString::fromUtf8(mpv.error_string(rc)));
    }
    m_player->setUserShadersAvailable(false);
    // No lock is needed yet, as the worker does not exist. Afterwards it reads this copy under
    // m_lock and never m_target.
    m_swTarget = m_target;
    m_stopWorker = false;
    m_wakePending = true; // the first frame as soon as there is one
    m_worker = std::thread([this] { softwareLoop(); });
    mpv.render_context_set_update_callback(
        m_render, [](void *self) { static_cast<MpvVideoController *>(self)->scheduleRender(); }, this);
    m_player->setPropertyString(u"vo"_qs, u"libmpv"_qs);
}

// Each turn waits for a wake, renders into m_back and swaps it to the front. A turn without a new
// frame or a new size draws nothing, and a failed one leaves the front image as it was.
void MpvVideoController::softwareLoop()
{
    pthread_setname_np(pthread_self(), "video-render"); // tells it apart in profiles and debuggers
    const MpvLibrary &mpv = MpvLibrary::instance();
    QSize rendered;
    for (;;) {
        QSize target;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopWorker || m_wakePending; });
            if (m_stopWorker)
                return;
            // Cleared before libmpv is asked for updates, so a wake that comes during the
            // rendering brings another turn. Several wakes before this point count as one.
            m_wakePending = false;
            target = m_swTarget;
        }
        // Called without m_lock, because libmpv's threads take that lock in scheduleRender and
        // could otherwise block against this call.
        const uint64_t flags = mpv.render_context_update(m_render);
        const QSize size = target.isValid() && !target.isEmpty() ? target : fallbackSize;
        // A changed size redraws the current frame even when no new one came, as when a paused
        // window is resized. The first turn always passes, since rendered starts as an invalid
        // size.
        if (!(flags & MPV_RENDER_UPDATE_FRAME) && size == rendered)
            continue;
        // After a resize the swap hands back an image of the old size, so this can allocate twice,
        // once for each image. No lock is needed: m_back belongs to this thread until it is
        // joined.
        if (m_back.size() != size)
            m_back = alignedFrame(size);
        if (m_back.isNull())
            continue;
        int sizeParam[2] = {size.width(), size.height()};
        size_t stride = size_t(m_back.bytesPerLine());
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SW_SIZE, sizeParam},
            {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
            {MPV_RENDER_PARAM_SW_STRIDE, &stride},
            {MPV_RENDER_PARAM_SW_POINTER, m_back.bits()},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv.render_context_render(m_render, params) < 0)
            continue;
        // Set after a success only, so a size that failed to render is tried again at the next
        // wake.
        rendered = size;
        {
            std::lock_guard lock(m_lock);
            // Exchanges the two images without copying pixels, so the painter waits briefly and
            // never sees a half-drawn frame.
            std::swap(m_front, m_back);
        }
        ++m_frames;
        // Emitted on the worker thread and outside the lock, so a directly connected slot may call
        // paintFrame or frameImage.
        emit frameReady();
    }
}

void MpvVideoController::stopSoftware()
{
    if (m_worker.joinable()) {
        {
            std::lock_guard lock(m_lock);
            // Set under the lock, or the worker could test its condition just before and then
            // sleep through the notification.
            m_stopWorker = true;
        }
        m_wake.notify_one();
        // The lock is released by now; the worker may need it to reach its exit.
        m_worker.join();
    }
    // Only now: no two mpv_render_* calls may overlap.
    const MpvLibrary &mpv = MpvLibrary::instance();
    mpv.render_context_set_update_callback(m_render, nullptr, nullptr);
    mpv.render_context_free(m_render);
    m_render = nullptr;
    std::lock_guard lock(m_lock);
    // From here on paintFrame reports that there is no frame.
    m_front = {};
    m_back = {};
}

// Returns false when there is no software frame, and then paints nothing. The lock is held through
// the drawing, so the worker cannot swap the image away.
bool MpvVideoController::paintFrame(QPainter &painter, const QRectF &target) const
{
    std::lock_guard lock(m_lock);
    if (m_front.isNull())
        return false;
    const QRectF fitted = fittedFrame(m_front.size(), target);
    if (fitted != target)
        painter.fillRect(target, Qt::black);
    painter.drawImage(fitted, m_front);
    return true;
}

// Fits the frame into the target with its aspect kept and centred: 1920x1080 in 800x600 becomes
// 800x450 with 75 above and below. In 1000x563 the fit is 1000x562.5, less than a pixel short, so
// the whole target is used.
QRectF MpvVideoController::fittedFrame(const QSizeF &frameSize, const QRectF &target)
{
    if (frameSize.isEmpty() || target.isEmpty())
        return target;
    const QSizeF fitted = frameSize.scaled(target.size(), Qt::KeepAspectRatio);
    // Within a pixel of the target's aspect: drawn over all of it, with no hairline bars.
    if (target.width() - fitted.width() < 1 && target.height() - fitted.height() < 1)
        return target;
    QRectF out(QPointF(0, 0), fitted);
    out.moveCenter(target.center());
    return out;
}

QImage MpvVideoController::frameImage() const
{
    std::lock_guard lock(m_lock);
    // A deep copy: an image still shared would make the worker's bits() detach into a buffer
    // without the 64-byte alignment.
    return m_front.copy();
}

// Reached from the player's signal and again from the destructor; the cleared m_render makes the
// second call do nothing.
void MpvVideoController::release()
{
    if (m_render && m_software) {
        stopSoftware();
        return;
    }
    if (m_render) {
        const MpvLibrary &mpv = MpvLibrary::instance();
        // The render context and the framebuffer own OpenGL objects of this context, so it has to
        // be current while they are freed.
        m_context->makeCurrent(m_surface.get());
        mpv.render_context_set_update_callback(m_render, nullptr, nullptr);
        mpv.render_context_free(m_render);
        m_render = nullptr;
        m_fbo.reset();
        m_context->doneCurrent();
    }
    m_fbo.reset();
}

// Zero before the first OpenGL render, after release and on the software path, whose frames come
// through paintFrame.
unsigned MpvVideoController::textureId() const
{
    return m_fbo ? m_fbo->texture() : 0;
}

QSize MpvVideoController::textureSize() const
{
    return m_fbo ? m_fbo->size() : QSize();
}

void MpvVideoController::setTargetSize(QSize pixels)
{
    if (pixels == m_target)
        return;
    m_target = pixels;
    if (m_software) {
        std::lock_guard lock(m_lock);
        // The guard ends with this block, as scheduleRender takes m_lock again.
        m_swTarget = pixels;
    }
    scheduleRender();
}

void MpvVideoController::scheduleRender()
{
    // Called on libmpv's threads too (never calling back into libmpv).
    if (m_software) {
        {
            std::lock_guard lock(m_lock);
            m_wakePending = true;
        }
        m_wake.notify_one();
        return;
    }
    // One queued render at a time.
    if (!m_renderQueued.exchange(true))
        QMetaObject::invokeMethod(this, &MpvVideoController::renderFrame, Qt::QueuedConnection);
}

void MpvVideoController::renderFrame()
{
    // Cleared before libmpv is asked for updates, so one that arrives during the rendering queues
    // another call.
    m_renderQueued = false;
    // A render queued before attach() chose the software path belongs to its thread.
    if (!m_render || !m_player || m_software)
        return;
    const MpvLibrary &mpv = MpvLibrary::instance();
    const uint64_t flags = mpv.render_context_update(m_render);
    // The size is the target's, else the video's display size, else the fallback.
    QSize size = m_target;
    if (!size.isValid() || size.isEmpty()) {
        const QVariantMap params = m_player->videoParams();
        size = QSize(params.value(u"dw"_qs).toInt(), params.value(u"dh"_qs).toInt());
        if (size.isEmpty())
            size = fallbackSize;
    }
    // A new size needs a new framebuffer, and the current frame is drawn into it even when libmpv
    // reports no new one.
    const bool resized = !m_fbo || m_fbo->size() != size;
    if (!(flags & MPV_RENDER_UPDATE_FRAME) && !resized)
        return;

    // Must come before the framebuffer is made or replaced, since both act on the current context.
    m_context->makeCurrent(m_surface.get());
    if (resized)
        m_fbo = std::make_unique<QOpenGLFramebufferObject>(size);
    mpv_opengl_fbo fbo{static_cast<int>(m_fbo->handle()), size.width(), size.height(), 0};
    int flipY = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv.render_context_render(m_render, params);
    // The texture is read by the widget's context next.
    m_context->functions()->glFinish();
    m_context->doneCurrent();
    ++m_frames;
    // Sent once the texture is complete and the context is no longer current, so slots may use a
    // context of their own.
    emit frameReady();
}

} // namespace tavimo
