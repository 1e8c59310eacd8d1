/*
 * Owns the libmpv player and its video controller, and carries one item from opening to release.
 * initialize() disposes of what was there, builds options, player and controller, subscribes to
 * errors, opens the source and then checks its dynamic range. That check can keep the player, hand
 * playback to an external mpv, or dispose of the player and run initialize() again with another
 * mode. Transport calls and queries work on the current player, and both dispose() and the
 * destructor end in releasePlayer().
 */
#include "player/player_service.h"

#include "core/app_config.h"
#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "player/dynamic_range_probe.h"
#include "player/external_player/external_mpv_launcher.h"
#include "player/mpv_library.h"
#include "player/mpv_player.h"
#include "player/mpv_video_controller.h"
#include "player/player_option_list.h"
#include "player/player_source.h"
#include "player/protocol_whitelist.h"
#include "player/signal_wait.h"
#include "player/stream_cache.h"

#include <QScopeGuard>
#include <QElapsedTimer>
#include <QJsonDocument>

namespace tavimo {

namespace {

std::optional<double> toNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        // Text must be a number as a whole: " 12.5 " gives 12.5, while "12 kB" gives nothing.
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Reads a number stored under a name in a node that may be a map or a JSON text of one.
std::optional<double> numberIn(const QVariant &node, const QString &name)
{
    if (node.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = node.toMap();
        if (map.contains(name))
            return toNumber(map.value(name));
        return std::nullopt;
    }
    if (node.typeId() == QMetaType::QString) {
        const QString text = node.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        bool ok = false;
        const double d = text.toDouble(&ok);
        // A bare number is taken as the value itself, whatever name was asked for.
        if (ok)
            return d;
        const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8());
        if (json.isNull())
            return std::nullopt;
        // A parsed document is an object or an array, so this goes one level deep: an object is
        // looked up as a map, an array ends in nullopt.
        return numberIn(json.toVariant(), name);
    }
    return std::nullopt;
}

} // namespace

PlayerService::PlayerService(PlayerOutputs outputs, QObject *parent) : QObject(parent), m_outputs(outputs) {}

PlayerService::~PlayerService()
{
    // A destructor cannot await dispose(), so it calls the synchronous part directly.
    releasePlayer();
}

MpvPlayer *PlayerService::player() const
{
    return m_player;
}

MpvVideoController *PlayerService::controller() const
{
    return m_controller;
}

std::unique_ptr<PlayerService> getPlayerService(PlayerOutputs outputs)
{
    return std::make_unique<PlayerService>(outputs);
}

QCoro::Task<> PlayerService::initialize(PlayerInitOptions options)
{
    // Makes a repeated call replace the previous player and clears the state that belonged to it.
    co_await dispose();
    m_isExternalPlayback = false;
    m_externalPlaybackNotice.reset();
    MpvPlayer::ensureInitialized();
    // Usually loaded after the first frame already; otherwise the UI keeps running meanwhile.
    co_await MpvLibrary::loadInBackground();

    const PlayerSource source = PlayerSource::choose(options.filePath, options.url);
    QString cacheDirectory;
    if (source.isNetwork() && options.unlimitedStreamCache)
        cacheDirectory = co_await StreamCache::ensureDirectory();

    const PlayerOptionList list = PlayerOptionList::build(options, source, cacheDirectory);
    // Kept for seek(), which sets the back buffer to zero for a while and needs the value to
    // restore.
    m_backBufferBytes = list.backBytes;

    MpvPlayerSettings settings;
    settings.title = AppConfig::current().displayName();
    settings.audioOutput = m_outputs.audio ? QString::fromUtf8(m_outputs.audioOutput) : u"null"_qs;
    settings.audioDevice = m_outputs.audio ? QString::fromUtf8(m_outputs.audioDevice) : QString();
    settings.bufferSizeBytes = list.totalBytes;
    settings.protocolWhitelist = playerProtocolWhitelist(source.isNetwork());
    settings.allowAnyHlsExtension = !source.isNetwork();
    m_audioOutputMissing = false;
    m_player = new MpvPlayer(list.options, settings, this);
    // Dolby Vision mode turns hardware decoding off even when the options ask for it.
    const QString hwdec = options.dolbyVisionMode || !options.hardwareDecoding ? u"no"_qs : u"auto-safe"_qs;
    m_controller = new MpvVideoController(m_player, hwdec, m_outputs.renderVideo, this);
    try {
        m_controller->attach();
    } catch (...) {
        // Without a controller the half-built player is of no use; both are released before the
        // caller sees the exception.
        releasePlayer();
        throw;
    }

    // Shared with the handler below, so the last text and its timer live as long as the
    // connection. The timer is invalid until the first message.
    auto lastError = std::make_shared<std::pair<QString, QElapsedTimer>>();
    // Connected before open(), so errors raised while opening are reported too.
    m_errorSubscription = connect(m_player, &MpvPlayer::errorMessage, this, [this, lastError](const QString &text) {
        // The same line repeats for every failed packet; print it at most once a second.
        if (lastError->first == text && lastError->second.isValid() && lastError->second.elapsed() < 1000)
            return;
        lastError->first = text;
        lastError->second.start();
        // libmpv carries on without sound when no device opens; that is not a playback failure.
        if (text.contains(u"audio device", Qt::CaseInsensitive)) {
            AppDiagnosticsLogger::instance().debug(QString(u"Player has no audio output: " + text));
            m_audioOutputMissing = true;
            emit audioOutputUnavailable();
            return;
        }
        const QString line = u"Player error: " + text;
        qDebug("%s", qPrintable(line));
        AppDiagnosticsLogger::instance().debug(line);
        emit playerError(text);
    });

    // C++ does not allow co_await inside a catch block, so the exception is stored and rethrown
    // once dispose() has finished.
    std::exception_ptr failure;
    try {
        // Thrown inside the try, so a missing source takes the same clean-up path as a failed
        // open.
        if (source.url.isEmpty() && source.path.isEmpty())
            throw AppError(QStringLiteral("No media source provided"));
        const QString target = source.isNetwork() ? source.url : source.path;
        const PlayerHeaders headers = source.isNetwork() ? options.httpHeaders.value_or(PlayerHeaders()) : PlayerHeaders();
        // Tasks are bound to names first: GCC 12 mishandles non-trivial temporaries in co_await.
        QCoro::Task<> opening = m_player->open(target, headers, true);
        co_await std::move(opening);
        QCoro::Task<bool> dynamicRange = runDynamicRangeStep(options, source.url, source.path);
        co_await std::move(dynamicRange);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await dispose();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<bool> PlayerService::runDynamicRangeStep(const PlayerInitOptions &options, const QString &url, const QString &path)
{
    // The result is true when this player was given up, for an external one or a new one, and
    // false when it stays.
    std::unique_ptr<DynamicRangeReader> reader =
        m_readerFactory ? m_readerFactory(m_player) : DynamicRangeReader::forPlayer(m_player);
    DynamicRangeProbe probe(*reader);

    const std::optional<int> profile = co_await probe.dolbyVisionProfile();
    if (profile == 5) {
        const QString sourceText = url.isEmpty() ? path : url;
        if (!sourceText.isEmpty()) {
            QCoro::Task<bool> launching = launchExternalMpv(options.externalMpvPath, options.httpHeaders, sourceText,
                                                            options.httpProxy, options.allowBadCertificates);
            const bool started = co_await std::move(launching);
            if (started) {
                m_isExternalPlayback = true;
                m_externalPlaybackNotice = profile5Notice.toString();
                // releasePlayer() is used here instead of dispose(), which would clear the
                // external playback flag and notice just set. The error subscription therefore has
                // to be cut separately.
                disconnect(m_errorSubscription);
                releasePlayer();
                co_return true;
            }
        }
    }

    // Also reached when profile 5 was found but the external player did not start.
    const DynamicRangeAction action = co_await probe.decide(options.dolbyVisionMode, options.hdrMode);
    if (action == DynamicRangeAction::Keep)
        co_return false;
    // A copy with one of the two modes set, so the next player is not built for both.
    PlayerInitOptions again = options;
    if (action == DynamicRangeAction::RecreateDolbyVision) {
        again.hardwareDecoding = false;
        again.dolbyVisionMode = true;
        again.hdrMode = false;
    } else {
        again.dolbyVisionMode = false;
        again.hdrMode = true;
    }
    // The reader was made for the current player, so it goes before dispose() deletes that player.
    reader.reset();
    co_await dispose();
    // The outer initialize() is still waiting for this step. If the inner one fails, its exception
    // passes through here and the outer call disposes once more, which does nothing further.
    QCoro::Task<> recreating = initialize(again);
    co_await std::move(recreating);
    co_return true;
}

QCoro::Task<> PlayerService::play()
{
    if (!m_player)
        throw AppError(QStringLiteral("The player is not initialized"));
    m_player->play();
    co_return;
}

QCoro::Task<> PlayerService::pause()
{
    if (!m_player)
        throw AppError(QStringLiteral("The player is not initialized"));
    m_player->pause();
    co_return;
}

QCoro::Task<> PlayerService::seek(std::chrono::microseconds position, bool flushBackBuffer)
{
    // A guarded pointer, because the player may be disposed of or replaced during the waits below;
    // a raw one would dangle.
    QPointer<MpvPlayer> player = m_player;
    if (!player)
        co_return;
    const double seconds = static_cast<double>(position.count()) / 1e6;
    // A seek before the first start would take the signal of that start for its own landing, so
    // the start is awaited first. The wait's result is ignored and the seek is tried either way.
    if (!player->hasStarted()) {
        QCoro::Task<bool> starting = waitForSignal(player.data(), &MpvPlayer::playbackRestarted, seekLandingLimit);
        co_await std::move(starting);
        if (!player || player->isDisposed())
            co_return;
    }
    // Resolves once the player restarted at the target, so callers read the landed position.
    QCoro::Task<bool> landing = waitForSignal(player.data(), &MpvPlayer::playbackRestarted, seekLandingLimit);
    // Dropping the back buffer frees its memory before the demuxer refills at the target. The
    // size comes back also when the seek fails, or every later seek would play without one.
    if (flushBackBuffer)
        player->setPropertyString(u"demuxer-max-back-bytes"_qs, u"0"_qs);
    // The guard runs on normal exit and on an exception. It holds its own copy of the size, since
    // dispose() clears the member, and it skips a player that has gone in the meantime.
    const auto restore = qScopeGuard([player, flushBackBuffer, backBytes = m_backBufferBytes] {
        if (flushBackBuffer && backBytes && player && !player->isDisposed())
            player->setPropertyString(u"demuxer-max-back-bytes"_qs, QString::number(*backBytes));
    });
    // QCoro tasks begin running when called, so the wait above is already listening and a quick
    // restart is not missed.
    player->seek(seconds);
    co_await std::move(landing);
}

std::chrono::microseconds PlayerService::position() const
{
    if (!m_player)
        return std::chrono::microseconds(0);
    // libmpv counts in seconds; rounding instead of cutting avoids losing a microsecond to
    // floating-point error.
    return std::chrono::microseconds(std::llround(m_player->position() * 1e6));
}

std::chrono::microseconds PlayerService::duration() const
{
    if (!m_player)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(std::llround(m_player->duration() * 1e6));
}

bool PlayerService::isPlaying() const
{
    return m_player && m_player->isPlaying();
}

QCoro::Task<std::optional<double>> PlayerService::queryNetworkInputRateBytesPerSecond()
{
    if (!m_player)
        co_return std::nullopt;
    const QVariant state = m_player->propertyNode(u"demuxer-cache-state"_qs);
    // The names are tried in order, with hyphens and with underscores, and the first that holds a
    // number wins. If none does, the separate cache-speed property is read as text.
    for (const QString name : {u"raw-input-rate"_qs, u"raw_input_rate"_qs, u"cache-speed"_qs, u"cache_speed"_qs}) {
        if (const std::optional<double> rate = numberIn(state, name))
            co_return rate;
    }
    const std::optional<QString> speed = m_player->propertyString(u"cache-speed"_qs);
    if (!speed)
        co_return std::nullopt;
    co_return toNumber(*speed);
}

QCoro::Task<> PlayerService::dispose()
{
    disconnect(m_errorSubscription);
    m_isExternalPlayback = false;
    m_externalPlaybackNotice.reset();
    // Without a stored size, the guard of a later seek restores nothing.
    m_backBufferBytes.reset();
    releasePlayer();
    co_return;
}

void PlayerService::releasePlayer()
{
    MpvPlayer *player = m_player;
    MpvVideoController *controller = m_controller;
    // The members are cleared before anything is torn down, so code that runs during dispose()
    // finds no player, and a second call does nothing.
    m_player = nullptr;
    m_controller = nullptr;
    if (player)
        player->dispose();
    // The controller was built on the player, so it is deleted first.
    delete controller;
    delete player;
}

} // namespace tavimo
