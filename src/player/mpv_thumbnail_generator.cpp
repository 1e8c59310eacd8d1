/*
 * Makes seek-bar pictures by seeking a hidden player and encoding its raw frame as JPEG. A request
 * looks in the cache, then joins a capture already running for its bucket, and otherwise starts
 * one: the player is opened once and shared, seeked, given time to settle and shot at most twice.
 * The coroutines can outlive a dispose, so they carry the epoch they began with and compare it
 * after their waits before they touch the generator's state.
 */
#include "player/mpv_thumbnail_generator.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "player/mpv_http_proxy.h"
#include "player/player_source.h"
#include "player/protocol_whitelist.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstring>

namespace tavimo {

namespace {

// The frame of a "screenshot-raw" answer (bgr0 rows of "stride" bytes), or a null image.
QImage frameImage(const QVariant &node)
{
    // A failed command gives an invalid node, whose map is empty: the sizes then read as 0 and the
    // check below returns a null image. The check also keeps the copy inside the data: 320 pixels
    // need a stride of at least 1280, and the array must hold stride times height bytes.
    const QVariantMap map = node.toMap();
    const int w = map.value(u"w"_qs).toInt();
    const int h = map.value(u"h"_qs).toInt();
    const qsizetype stride = map.value(u"stride"_qs).toLongLong();
    const QByteArray data = map.value(u"data"_qs).toByteArray();
    if (w <= 0 || h <= 0 || stride < qsizetype(w) * 4 || data.size() < stride * h)
        return {};
    // Copied row by row because libmpv's stride may include padding that QImage's own rows do not
    // have.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), data.constData() + stride * y, size_t(w) * 4);
    return image;
}

// Runs on a pool thread, so it works on nothing but its argument. An empty array means that the
// encoding failed.
QByteArray encodeJpeg(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", 80))
        return {};
    return out;
}

// The player is not used after the encoding is awaited, so it may be released meanwhile.
QCoro::Task<std::optional<QByteArray>> screenshot(MpvPlayer *player, double target)
{
    // Stays false when time-pos is unset or unreadable, since empty text is no number; the
    // position is then passed as none and the shot refused.
    bool known = false;
    const double at = player->propertyString(u"time-pos"_qs).value_or(QString()).toDouble(&known);
    if (!MpvThumbnailGenerator::frameShowsTarget(known ? std::optional<double>(at) : std::nullopt, target,
                                                 player->propertyString(u"seeking"_qs) == u"yes",
                                                 player->propertyString(u"eof-reached"_qs) == u"yes"))
        co_return std::nullopt;
    const QImage frame = frameImage(player->commandNode({u"screenshot-raw"_qs, u"video"_qs}));
    if (frame.isNull())
        co_return std::nullopt;
    QFuture<QByteArray> encoding = QtConcurrent::run(encodeJpeg, frame);
    const QByteArray jpeg = co_await encoding;
    if (jpeg.isEmpty())
        co_return std::nullopt;
    co_return jpeg;
}

} // namespace

MpvThumbnailGenerator::MpvThumbnailGenerator(std::optional<QString> httpProxy, ThumbnailMedia media, Clock &clock,
                                             QObject *parent)
    : QObject(parent), m_httpProxy(std::move(httpProxy)), m_media(std::move(media)), m_clock(clock)
{
}

MpvThumbnailGenerator::~MpvThumbnailGenerator()
{
    // A capture's QPointer still holds while this body runs, so the raised epoch is what stops one
    // that resumes during the release.
    ++m_epoch;
    releasePlayer();
}

bool MpvThumbnailGenerator::frameShowsTarget(std::optional<double> position, double target, bool seeking,
                                             bool endReached)
{
    // Until the seek has shown its frame, the frame on hand belongs to the previous position; on
    // a busy machine libmpv may not even have begun the seek when the first shot is due. Precise
    // seeks land within a frame of the target; the end of the file stops them short.
    constexpr double tolerance = 1.0;
    if (seeking || !position)
        return false;
    // For a target of 100 s a frame at 100.6 passes and one at 97 does not, unless the file has
    // ended there.
    return std::abs(*position - target) <= tolerance || endReached;
}

// The integer division drops the remainder: 5300000 µs gives 2, hence key 4000, shared by all
// positions from 4 s up to just under 6 s. The picture is of the position first asked for, not of
// the bucket's start.
qint64 MpvThumbnailGenerator::keyOf(std::chrono::microseconds position)
{
    return position.count() / 2000000 * 2000;
}

QCoro::Task<std::optional<QByteArray>> MpvThumbnailGenerator::getThumbnail(std::chrono::microseconds position)
{
    const qint64 key = keyOf(position);
    if (std::optional<QByteArray> hit = m_cache.find(key))
        co_return hit;
    Pending pending;
    if (const auto it = m_inFlight.constFind(key); it != m_inFlight.cend()) {
        pending = *it;
    } else {
        // Registered before the capture starts, so a capture that ends at once still finds it.
        m_inFlight.insert(key, pending);
        // The map already holds a copy of this entry, so requests that find it there wait for the
        // same result. The capture takes its key out of the map itself.
        pending.run(generate(key, position, m_epoch));
    }
    // No member is used after this wait, so the generator may be gone by then.
    std::optional<QByteArray> bytes = co_await pending.wait();
    co_return bytes;
}

QCoro::Task<std::optional<QByteArray>> MpvThumbnailGenerator::generate(qint64 key, std::chrono::microseconds position,
                                                                       quint64 epoch)
{
    // The pointer has to be tested before m_epoch is read, as the generator may have been deleted
    // during a wait.
    QPointer<MpvThumbnailGenerator> self(this);
    auto current = [&] { return self && m_epoch == epoch; };
    std::optional<QByteArray> bytes;
    try {
        const bool opened = co_await ensureOpen();
        if (!current())
            co_return std::nullopt;
        if (opened && m_player) {
            const double target = static_cast<double>(position.count()) / 1e6;
            m_player->seek(target);
            // Gives the seek time to land. Captures of other buckets use the same player and may
            // move it meanwhile; screenshot compares the position for that case too.
            co_await m_clock.sleep(firstShotDelay);
            if (!current() || !m_player)
                co_return std::nullopt;
            bytes = co_await screenshot(m_player, target);
            if (!current())
                co_return std::nullopt;
            if (!bytes && m_player) {
                // The second and last try comes 520 ms or more after the seek, for slow sources
                // and busy machines.
                co_await m_clock.sleep(secondShotDelay);
                if (!current() || !m_player)
                    co_return std::nullopt;
                bytes = co_await screenshot(m_player, target);
                if (!current())
                    co_return std::nullopt;
            }
        }
    } catch (...) {
        // A failure ends as no picture and still runs on to the removal below, so the bucket can
        // be asked for again.
        bytes.reset();
    }
    // After a dispose the same key may belong to a newer capture, whose entry this one must not
    // remove.
    if (!current())
        co_return std::nullopt;
    if (bytes)
        m_cache.touch(key, *bytes);
    m_inFlight.remove(key);
    co_return bytes;
}

// Requests share one opening, and its outcome is kept: after a failure later captures end with
// none at once, until dispose clears it.
QCoro::Task<bool> MpvThumbnailGenerator::ensureOpen()
{
    if (!m_opening) {
        SharedPending<bool> opening;
        // Stored before the run, since openPlayer can fail without ever suspending.
        m_opening = opening;
        opening.run(openPlayer(m_epoch));
    }
    // A copy of its own, because dispose may reset m_opening during the wait.
    const SharedPending<bool> opening = *m_opening;
    const bool opened = co_await opening.wait();
    co_return opened;
}

QCoro::Task<bool> MpvThumbnailGenerator::openPlayer(quint64 epoch)
{
    QPointer<MpvThumbnailGenerator> self(this);
    QPointer<MpvPlayer> player;
    try {
        MpvPlayer::ensureInitialized();
        const PlayerSource source = PlayerSource::choose(m_media.source, std::nullopt);
        QStringList options;
        options << (TavimoHttpClientFactory::config().allowBadCertificates ? u"tls-verify=no"_qs : u"tls-verify=yes"_qs);
        const QString proxy = m_httpProxy.value_or(QString()).trimmed();
        if (!proxy.isEmpty())
            options << u"http-proxy=" + mpvHttpProxyValue(proxy);
        // The -2 keeps the aspect with an even height: 1920x1080 becomes 320x180.
        options << u"vf=scale=320:-2"_qs << u"audio=no"_qs << u"sub=no"_qs << u"cache-on-disk=no"_qs;

        MpvPlayerSettings settings;
        settings.title = title.toString();
        settings.videoOutput = u"null"_qs;
        settings.audioOutput = u"null"_qs;
        settings.libass = false;
        settings.logLevel = u"warn"_qs;
        settings.bufferSizeBytes = bufferBytes;
        settings.protocolWhitelist = playerProtocolWhitelist(source.isNetwork());
        player = new MpvPlayer(options, settings, this);
        // Set before the opening is awaited, so that a dispose in between finds the player and
        // releases it.
        m_player = player;
        // No video output is attached; the track is selected so that frames get decoded.
        player->setPropertyString(u"vid"_qs, u"auto"_qs);

        const QString target = source.isNetwork() ? source.url : source.path;
        const PlayerHeaders headers = source.isNetwork() ? m_media.headers : PlayerHeaders();
        // Opened paused, so the picture stays where the last seek put it.
        QCoro::Task<> opening = player->open(target, headers, false);
        co_await std::move(opening);
        co_return self && m_epoch == epoch && player;
    } catch (const std::exception &e) {
        AppDiagnosticsLogger::instance().warn(u"player"_qs, u"Thumbnail player could not open the media"_qs,
                                              {{u"error"_qs, failureText(e)}});
    }
    // A player that failed to open is of no use to later captures.
    if (self && player && m_player == player)
        releasePlayer();
    co_return false;
}

QCoro::Task<> MpvThumbnailGenerator::dispose()
{
    // Raised before anything is dropped. Captures are not cancelled; they end at their next epoch
    // check.
    ++m_epoch;
    m_inFlight.clear();
    m_cache.clear();
    m_opening.reset();
    releasePlayer();
    co_return;
}

void MpvThumbnailGenerator::releasePlayer()
{
    MpvPlayer *player = m_player;
    // Cleared first, so that whatever runs during the teardown finds no player and a nested call
    // returns early.
    m_player = nullptr;
    if (!player)
        return;
    player->dispose();
    delete player;
}

} // namespace tavimo
