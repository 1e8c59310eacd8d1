/*
 * Drives one libmpv handle as a Qt object. Construction creates the handle, applies options,
 * initialises it and then sets properties, observers, hooks and the wake-up callback, in that
 * order. Events come back through that callback, which queues drainEvents on the object's thread;
 * handleEvent then updates the cached state and emits signals. open and commandAsync are
 * coroutines that wait for those signals, so they need that thread's event loop to run. dispose
 * clears m_handle, after which the command and property wrappers return an error or an empty
 * value.
 */
#include "player/mpv_player.h"

#include "core/allocator_pools.h"
#include "core/credential_headers.h"
#include "core/errors.h"
#include "core/user_failure_text.h"
#include "player/log_masking.h"
#include "player/mpv_library.h"
#include "player/mpv_reaper.h"
#include "player/player_source_relay.h"
#include "player/signal_wait.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <algorithm>

#include <clocale>
#include <mutex>
#include <utility>

namespace tavimo {

namespace {

// libmpv's 5 s network timeout, unless TAVIMO_PLAYER_NETWORK_TIMEOUT names other whole seconds:
// the test run serves its streams from the busy test process itself, under sanitizers.
QString networkTimeoutSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TAVIMO_PLAYER_NETWORK_TIMEOUT", &ok);
    // "30" is used as given; "0", "601", "2.5" or an unset variable gives "5".
    return ok && seconds > 0 && seconds <= 600 ? QString::number(seconds) : u"5"_qs;
}

// libmpv's client calls are serialised on one lock per process.
std::mutex &commandLock()
{
    // The mutex is not recursive: code that holds it must not call command, setPropertyString or
    // the property readers, which lock it themselves.
    static std::mutex lock;
    return lock;
}

// Copies a node tree into Qt values, recursing through arrays and maps. Nothing in the result
// points into the node, so callers may free the node right afterwards. A format without a case
// here becomes an invalid QVariant.
QVariant nodeToVariant(const mpv_node *node)
{
    switch (node->format) {
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(node->u.string);
    case MPV_FORMAT_FLAG:
        return node->u.flag != 0;
    case MPV_FORMAT_INT64:
        return QVariant::fromValue<qint64>(node->u.int64);
    case MPV_FORMAT_DOUBLE:
        return node->u.double_;
    case MPV_FORMAT_BYTE_ARRAY:
        return QByteArray(static_cast<const char *>(node->u.ba->data), static_cast<qsizetype>(node->u.ba->size));
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < node->u.list->num; ++i)
            list.append(nodeToVariant(&node->u.list->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node->u.list->num; ++i)
            map.insert(QString::fromUtf8(node->u.list->keys[i]), nodeToVariant(&node->u.list->values[i]));
        return map;
    }
    default:
        return {};
    }
}

// These ids only register the hooks. handleHook tells them apart by name and continues them with
// the id that arrives in the event.
constexpr quint64 hookLoadId = 1;
constexpr quint64 hookUnloadId = 2;

// Error lines from these sources are what a page may need to know about.
bool isPlayerErrorSource(QStringView prefix, QStringView text)
{
    static const QStringList prefixes = {u"file"_qs, u"vd"_qs, u"ad"_qs, u"cplayer"_qs, u"stream"_qs};
    // ffmpeg lines pass only when they start with "tcp:", so its other error output does not reach
    // errorMessage.
    return prefixes.contains(prefix) || (prefix == u"ffmpeg" && text.startsWith(u"tcp:"));
}

} // namespace

void MpvPlayer::ensureInitialized()
{
    // libmpv needs the C numeric locale, or mpv_create fails and numbers could be parsed with the
    // wrong decimal sign. The static makes the change once per process, before the first handle is
    // created.
    static const bool done = [] {
        std::setlocale(LC_NUMERIC, "C");
        return true;
    }();
    Q_UNUSED(done);
}

// Each entry of options is "name=value" or a bare name. A refused entry does not stop
// construction; its name is added to m_skipped. Throws AppError when libmpv cannot be loaded,
// created or initialised.
MpvPlayer::MpvPlayer(const QStringList &options, MpvPlayerSettings settings, QObject *parent)
    : QObject(parent)
{
    ensureInitialized();
    m_mpv = &MpvLibrary::instance();
    m_handle = m_mpv->create();
    if (!m_handle)
        throw AppError(QStringLiteral("libmpv could not create a player"));

    // Set ahead of the caller's entries, so a "vid" or "ao" among them replaces the value given
    // here.
    m_mpv->set_option_string(m_handle, "vid", "no");
    if (!settings.audioOutput.isEmpty())
        m_mpv->set_option_string(m_handle, "ao", settings.audioOutput.toUtf8().constData());
    if (!settings.audioDevice.isEmpty())
        m_mpv->set_option_string(m_handle, "audio-device", settings.audioDevice.toUtf8().constData());
    for (const QString &entry : options) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Only the first '=' splits the entry: "a=b=c" gives name "a" and value "b=c". A bare
        // "mute" is set to "yes".
        const qsizetype eq = trimmed.indexOf(u'=');
        QString name = eq > 0 ? trimmed.left(eq).trimmed() : trimmed;
        const QString value = eq > 0 ? trimmed.mid(eq + 1).trimmed() : QStringLiteral("yes");
        if (name.isEmpty())
            continue;
        // Recorded even when libmpv refuses the value, so setInitialProperties does not put its
        // own default in place of something the caller named.
        m_namedOptions.insert(name);
        if (m_mpv->set_option_string(m_handle, name.toUtf8().constData(), value.toUtf8().constData()) < 0)
            m_skipped.append(name);
    }
    if (m_mpv->initialize(m_handle) < 0) {
        // The destructor does not run for a constructor that throws, so the handle has to be
        // destroyed here.
        m_mpv->terminate_destroy(m_handle);
        m_handle = nullptr;
        throw AppError(QStringLiteral("libmpv could not start a player"));
    }
    MpvReaper::playerCreated();
    setInitialProperties(settings);
    observe();
    m_mpv->request_log_messages(m_handle, settings.logLevel.toUtf8().constData());
    m_mpv->hook_add(m_handle, hookLoadId, "on_load", 50);
    m_mpv->hook_add(m_handle, hookUnloadId, "on_unload", 50);
    // The callback holds a plain pointer to this object; dispose, which the destructor also calls,
    // removes it before the object goes away.
    m_mpv->set_wakeup_callback(
        m_handle, [](void *self) { static_cast<MpvPlayer *>(self)->scheduleEventDrain(); }, this);
}

MpvPlayer::~MpvPlayer()
{
    dispose();
}

// Applies the defaults as properties on the initialised handle, leaving out names the caller set
// through options. Names that libmpv rejects are added to m_skipped and the rest still apply.
void MpvPlayer::setInitialProperties(const MpvPlayerSettings &settings)
{
    const QString onOff = settings.libass ? u"yes"_qs : u"no"_qs;
    // The same size serves read-ahead and back buffer, so 33554432 allows 32 MiB in each
    // direction, 64 MiB together.
    const QString bufferSize = QString::number(settings.bufferSizeBytes);
    QStringList lavf = {u"seg_max_retry=5"_qs, u"strict=experimental"_qs};
    if (settings.allowAnyHlsExtension)
        lavf.append(u"allowed_extensions=ALL"_qs);
    // The entries are joined with commas below; the brackets keep the commas inside the whitelist
    // from splitting it into separate entries.
    lavf.append(u"protocol_whitelist=[" + settings.protocolWhitelist.join(u',') + u"]");

    // With "idle" and "pause" on, the core stays alive without a file and starts nothing by
    // itself; open and play lift the pause. "keep-open" holds a finished file at its end, and play
    // relies on that to start it again.
    const QList<std::pair<QString, QString>> defaults = {
        {u"idle"_qs, u"yes"_qs},
        {u"pause"_qs, u"yes"_qs},
        {u"keep-open"_qs, u"yes"_qs},
        {u"audio-display"_qs, u"no"_qs},
        {u"network-timeout"_qs, networkTimeoutSeconds()},
        {u"scale"_qs, u"bilinear"_qs},
        {u"dscale"_qs, u"bilinear"_qs},
        {u"dither"_qs, u"no"_qs},
        {u"cache"_qs, u"yes"_qs},
        {u"cache-on-disk"_qs, u"yes"_qs},
        {u"hr-seek"_qs, u"yes"_qs},
        {u"hr-seek-framedrop"_qs, u"no"_qs},
        {u"correct-downscaling"_qs, u"no"_qs},
        {u"linear-downscaling"_qs, u"no"_qs},
        {u"sigmoid-upscaling"_qs, u"no"_qs},
        {u"hdr-compute-peak"_qs, u"no"_qs},
        {u"subs-fallback"_qs, u"yes"_qs},
        {u"subs-with-matching-audio"_qs, u"yes"_qs},
        {u"title"_qs, settings.title},
        {u"demuxer-max-bytes"_qs, bufferSize},
        {u"demuxer-max-back-bytes"_qs, bufferSize},
        {u"vo"_qs, settings.videoOutput},
        {u"demuxer-lavf-o"_qs, lavf.join(u',')},
        {u"sub-ass"_qs, onOff},
        {u"sub-visibility"_qs, onOff},
        {u"secondary-sub-visibility"_qs, onOff},
    };
    for (const auto &[name, value] : defaults) {
        if (m_namedOptions.contains(name))
            continue;
        // Properties this libmpv lacks (for example "subs-fallback" before 0.36) are skipped.
        if (setPropertyString(name, value) < 0)
            m_skipped.append(name);
    }
    // These two are set without looking at m_namedOptions, so they also replace values given in
    // options, and a refusal is not recorded.
    setPropertyString(u"osc"_qs, u"no"_qs);
    setPropertyString(u"osd-level"_qs, u"0"_qs);
}

void MpvPlayer::observe()
{
    // The format chosen here must match the reader used in handlePropertyChange: a flag requested
    // as a double, for example, would read as false there. The device list is left out and
    // observed only after the first playback restart.
    const std::pair<const char *, mpv_format> observed[] = {
        {"pause", MPV_FORMAT_FLAG},
        {"core-idle", MPV_FORMAT_FLAG},
        {"paused-for-cache", MPV_FORMAT_FLAG},
        {"eof-reached", MPV_FORMAT_FLAG},
        {"idle-active", MPV_FORMAT_FLAG},
        {"time-pos", MPV_FORMAT_DOUBLE},
        {"duration", MPV_FORMAT_DOUBLE},
        {"volume", MPV_FORMAT_DOUBLE},
        {"speed", MPV_FORMAT_DOUBLE},
        {"demuxer-cache-time", MPV_FORMAT_DOUBLE},
        {"cache-buffering-state", MPV_FORMAT_DOUBLE},
        {"audio-bitrate", MPV_FORMAT_DOUBLE},
        {"playlist-playing-pos", MPV_FORMAT_INT64},
        {"audio-params", MPV_FORMAT_NODE},
        {"audio-device", MPV_FORMAT_NODE},
        {"video-params", MPV_FORMAT_NODE},
        {"track-list", MPV_FORMAT_NODE},
        {"sub-text", MPV_FORMAT_NODE},
        {"secondary-sub-text", MPV_FORMAT_NODE},
    };
    for (const auto &[name, format] : observed)
        m_mpv->observe_property(m_handle, 0, name, format);
}

std::optional<QString> MpvPlayer::propertyString(const QString &name) const
{
    if (!m_handle)
        return std::nullopt;
    char *value = nullptr;
    {
        std::lock_guard guard(commandLock());
        value = m_mpv->get_property_string(m_handle, name.toUtf8().constData());
    }
    if (!value)
        return std::nullopt;
    // libmpv allocated the string, so it is copied first and then released with libmpv's own free.
    QString out = QString::fromUtf8(value);
    m_mpv->free(value);
    return out;
}

QVariant MpvPlayer::propertyNode(const QString &name) const
{
    if (!m_handle)
        return {};
    mpv_node node;
    int rc;
    {
        std::lock_guard guard(commandLock());
        rc = m_mpv->get_property(m_handle, name.toUtf8().constData(), MPV_FORMAT_NODE, &node);
    }
    // On failure the node was not filled in, so it must be neither read nor freed.
    if (rc < 0)
        return {};
    QVariant out = nodeToVariant(&node);
    m_mpv->free_node_contents(&node);
    return out;
}

int MpvPlayer::setPropertyString(const QString &name, const QString &value)
{
    if (!m_handle)
        return MPV_ERROR_UNINITIALIZED;
    std::lock_guard guard(commandLock());
    return m_mpv->set_property_string(m_handle, name.toUtf8().constData(), value.toUtf8().constData());
}

// Sends a command without blocking and resumes with libmpv's result code. The reply arrives as an
// event, which handleEvent stores in m_replies under the id sent here. Returns
// MPV_ERROR_UNINITIALIZED when the player is disposed or deleted before the reply.
QCoro::Task<int> MpvPlayer::commandAsync(QStringList args)
{
    if (!m_handle)
        co_return MPV_ERROR_UNINITIALIZED;
    QList<QByteArray> utf8;
    for (const QString &a : std::as_const(args))
        utf8.append(a.toUtf8());
    // argv only borrows the bytes held in utf8, so utf8 must stay unchanged until the call
    // returns; libmpv finds the end of the list by the null pointer.
    std::vector<const char *> argv;
    for (const QByteArray &a : std::as_const(utf8))
        argv.push_back(a.constData());
    argv.push_back(nullptr);
    const quint64 id = ++m_nextReplyId;
    int rc = 0;
    {
        std::lock_guard guard(commandLock());
        rc = m_mpv->command_async(m_handle, id, argv.data());
    }
    // A command refused at once gets no reply event, so waiting for one would not end.
    if (rc < 0)
        co_return rc;
    // The player may be deleted while this coroutine is suspended; self is therefore tested before
    // any member is touched again.
    QPointer<MpvPlayer> self(this);
    // A disposed player sends no reply; the short wait notices that.
    while (self && !isDisposed() && !m_replies.contains(id)) {
        QCoro::Task<bool> waiting = waitForSignal(this, &MpvPlayer::commandReplied, std::chrono::milliseconds(500));
        co_await std::move(waiting);
    }
    if (!self || !m_replies.contains(id))
        co_return MPV_ERROR_UNINITIALIZED;
    // take also removes the entry, so m_replies does not grow with each finished command.
    co_return m_replies.take(id);
}

QString MpvPlayer::errorText(int code) const
{
    return QString::fromUtf8(m_mpv->error_string(code));
}

// Runs a command and blocks until libmpv has carried it out. Negative results are libmpv error
// codes.
int MpvPlayer::command(const QStringList &args)
{
    if (!m_handle)
        return MPV_ERROR_UNINITIALIZED;
    QList<QByteArray> utf8;
    utf8.reserve(args.size());
    for (const QString &a : args)
        utf8.append(a.toUtf8());
    std::vector<const char *> argv;
    argv.reserve(utf8.size() + 1);
    for (const QByteArray &a : std::as_const(utf8))
        argv.push_back(a.constData());
    argv.push_back(nullptr);
    std::lock_guard guard(commandLock());
    return m_mpv->command(m_handle, argv.data());
}

// Like command, but returns the command's result data. An invalid QVariant can mean a disposed
// player, a failed command or a command without a result.
QVariant MpvPlayer::commandNode(const QStringList &args)
{
    if (!m_handle)
        return {};
    mpv_node_list list{};
    std::vector<mpv_node> items(args.size());
    QList<QByteArray> utf8;
    utf8.reserve(args.size());
    for (const QString &a : args)
        utf8.append(a.toUtf8());
    // The nodes point straight into the strings in utf8, which is why it is filled completely
    // first and outlives the call.
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        items[i].format = MPV_FORMAT_STRING;
        items[i].u.string = utf8[i].data();
    }
    list.num = static_cast<int>(items.size());
    list.values = items.data();
    mpv_node input;
    input.format = MPV_FORMAT_NODE_ARRAY;
    input.u.list = &list;
    mpv_node result;
    int rc;
    {
        std::lock_guard guard(commandLock());
        rc = m_mpv->command_node(m_handle, &input, &result);
    }
    if (rc < 0)
        return {};
    QVariant out = nodeToVariant(&result);
    m_mpv->free_node_contents(&result);
    return out;
}

void MpvPlayer::commandOrThrow(const QStringList &args)
{
    const int rc = command(args);
    // Only the command's name goes into the message, so arguments such as a source address stay
    // out of it; value(0) gives an empty name for an empty list.
    if (rc < 0)
        throw AppError(u"mpv command " + args.value(0) + u" failed: " + QString::fromUtf8(m_mpv->error_string(rc)));
}

// Replaces whatever is loaded with the given source and completes once libmpv has loaded it or
// reported an error. Throws AppError when the load fails or the player goes away meanwhile. The
// source and headers used from the relay step on are the ones relayPlayerSource returned, not the
// caller's.
QCoro::Task<> MpvPlayer::open(QString source, PlayerHeaders headers, bool play)
{
    // Entries that fail either check are dropped silently, and the media is opened without them.
    headers.removeIf([](const auto &h) {
        return !isSafeHeaderName(QStringView(h.first.trimmed())) || !isSafeHeaderValue(QStringView(h.second));
    });
    QPointer<MpvPlayer> self(this);
    QCoro::Task<PlayerSourceAddress> relaying = relayPlayerSource(source, headers, false);
    const PlayerSourceAddress opened = co_await std::move(relaying);
    if (!self)
        throw AppError(QStringLiteral("The player was released while opening the media"));
    source = opened.source;
    headers = opened.headers;
    // Empties the playlist and leaves no entry selected, so the file appended below gets index 0.
    command({u"stop"_qs});
    command({u"playlist-clear"_qs});
    command({u"playlist-play-index"_qs, u"none"_qs});
    setPropertyString(u"pause"_qs, u"yes"_qs);
    m_started = false;
    // Must be in place before loading starts: the on_load hook looks the headers up by the path
    // libmpv reports, which is this source.
    if (!headers.isEmpty())
        m_headersByUrl.insert(source, headers);

    QString failure;
    bool loaded = false;
    QMetaObject::Connection onFail = connect(this, &MpvPlayer::loadFailed, this, [&failure](const QString &r) { failure = r; });
    // The wait is set up before loadfile, so a load that ends quickly cannot signal before anyone
    // listens.
    auto waiting = waitForSignal(this, &MpvPlayer::loadFinished, std::nullopt);
    commandOrThrow({u"loadfile"_qs, source, u"append"_qs});
    // "append" only queues the file. The pause is lifted first, and selecting entry 0 then starts
    // the load.
    if (play)
        setPropertyString(u"pause"_qs, u"no"_qs);
    setPropertyString(u"playlist-pos"_qs, u"0"_qs);
    loaded = co_await std::move(waiting);
    disconnect(onFail);
    if (!loaded)
        throw AppError(QStringLiteral("The player was released while opening the media"));
    // loadFinished follows success and failure alike; only the text stored by the loadFailed
    // handler tells them apart.
    if (failure.isEmpty())
        co_return;
    throw WithSystemCause<AppError>(loadFailureCause(failure, source), u"Failed to open media: " + failure);
}

SystemCause MpvPlayer::loadFailureCause(const QString &reason, const QString &source) const
{
    // loadFailed carries only text, so the code is recovered by comparing with error_string, the
    // same function handleEvent took the text from.
    const auto is = [&](int code) { return reason == QString::fromUtf8(m_mpv->error_string(code)); };
    // "loading failed" is what a source that cannot be reached ends as: an address whose server
    // does not answer, or a file that is gone or cannot be read.
    if (is(MPV_ERROR_LOADING_FAILED)) {
        const bool file = !source.contains(u"://") || source.startsWith(u"file:", Qt::CaseInsensitive);
        return file ? SystemCause::fileNotLoaded : SystemCause::mediaNotLoaded;
    }
    if (is(MPV_ERROR_UNKNOWN_FORMAT))
        return SystemCause::mediaFormatUnknown;
    // No stream selected, or none whose codec could be decoded.
    if (is(MPV_ERROR_NOTHING_TO_PLAY))
        return SystemCause::nothingToPlay;
    return SystemCause::mediaNotPlayed;
}

void MpvPlayer::play()
{
    // At the end of a file lifting the pause alone would not replay it, so playback first goes
    // back to the start.
    if (m_eofReached) {
        command({u"seek"_qs, u"0"_qs, u"absolute"_qs});
        setPropertyString(u"playlist-pos"_qs, u"0"_qs);
    }
    setPropertyString(u"pause"_qs, u"no"_qs);
}

void MpvPlayer::pause()
{
    setPropertyString(u"pause"_qs, u"yes"_qs);
}

void MpvPlayer::seek(double seconds)
{
    // Fixed notation with four decimals avoids exponents: 12.34567 is sent as "12.3457".
    commandOrThrow({u"seek"_qs, QString::number(seconds, 'f', 4), u"absolute"_qs});
}

QList<PlayerTrack> MpvPlayer::tracksOfType(QStringView type) const
{
    QList<PlayerTrack> out;
    for (const PlayerTrack &t : m_tracks)
        if (t.type == type)
            out.append(t);
    return out;
}

// Stops playback, lets listeners release what depends on the handle, then passes the handle to
// MpvReaper. Later calls return at once because m_handle is null, so an explicit dispose followed
// by the destructor is fine.
void MpvPlayer::dispose()
{
    if (!m_handle)
        return;
    // Before the stop frees the read-ahead and the frames: the reserve kept for the next player.
    const std::size_t held = AllocatorPools::playersInUseBytes();
    command({u"stop"_qs});
    command({u"playlist-clear"_qs});
    command({u"playlist-play-index"_qs, u"none"_qs});
    // The video output frees its render context while the handle still lives.
    emit aboutToDispose();
    m_mpv->set_wakeup_callback(m_handle, nullptr, nullptr);
    mpv_handle *handle = m_handle;
    // Cleared before the state change below, so slots that react to playingChanged already find a
    // disposed player.
    m_handle = nullptr;
    m_headersByUrl.clear();
    setPlayingState(true, true);
    MpvReaper::destroyLater(handle, held);
}

void MpvPlayer::scheduleEventDrain()
{
    // Called on libmpv's threads; one queued drain at a time.
    if (!m_drainQueued.exchange(true))
        QMetaObject::invokeMethod(this, &MpvPlayer::drainEvents, Qt::QueuedConnection);
}

void MpvPlayer::drainEvents()
{
    // Reset before reading: an event that arrives during the loop queues another drain, whereas a
    // reset afterwards could lose that wake-up.
    m_drainQueued = false;
    // m_handle is tested on each round because a slot run by handleEvent may dispose the player.
    // The zero timeout makes wait_event return immediately when the queue is empty.
    while (m_handle) {
        mpv_event *event = m_mpv->wait_event(m_handle, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(event);
    }
}

// The event's data belongs to libmpv and lasts only until the next wait_event, so whatever is kept
// or emitted from it is copied.
void MpvPlayer::handleEvent(mpv_event *event)
{
    switch (event->event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        auto *p = static_cast<mpv_event_property *>(event->data);
        handlePropertyChange(p->name, p->format, p->data);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        auto *m = static_cast<mpv_event_log_message *>(event->data);
        handleLogMessage(m->prefix, m->level, m->text);
        break;
    }
    case MPV_EVENT_HOOK: {
        auto *h = static_cast<mpv_event_hook *>(event->data);
        handleHook(h->name, h->id);
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        emit fileLoaded();
        emit loadFinished();
        break;
    case MPV_EVENT_COMMAND_REPLY:
        // Stored before the signal, because the waiting commandAsync looks in m_replies when it
        // wakes.
        m_replies.insert(event->reply_userdata, event->error);
        emit commandReplied(event->reply_userdata);
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        m_started = true;
        // The file's first picture is out by now (libmpv restarts playback once it was shown).
        if (!std::exchange(m_devicesObserved, true))
            m_mpv->observe_property(m_handle, 0, "audio-device-list", MPV_FORMAT_NODE);
        emit playbackRestarted();
        break;
    case MPV_EVENT_END_FILE: {
        auto *e = static_cast<mpv_event_end_file *>(event->data);
        // Only errors end a pending open. The end-file event caused by its own "stop" has another
        // reason and must not be taken for the new file's result.
        if (e->reason == MPV_END_FILE_REASON_ERROR) {
            const QString reason = QString::fromUtf8(m_mpv->error_string(e->error));
            // The reason has to go out before loadFinished, which resumes open; in the other order
            // open would see an empty failure and report success.
            emit loadFailed(reason);
            emit loadFinished();
        }
        break;
    }
    default:
        break;
    }
}

// libmpv holds the file's loading or unloading until hook_continue is called, so each path through
// this method has to reach the last line.
void MpvPlayer::handleHook(const char *name, quint64 id)
{
    const QByteArrayView hook(name);
    if (hook == "on_load") {
        const QString path = propertyString(u"path"_qs).value_or(QString());
        const PlayerHeaders headers = m_headersByUrl.value(path);
        if (!headers.isEmpty()) {
            QList<QByteArray> lines;
            for (const auto &[key, value] : headers)
                lines.append((key + u": " + value).toUtf8());
            // The items borrow the bytes of lines, which must live until set_property has
            // returned.
            std::vector<mpv_node> items(lines.size());
            for (qsizetype i = 0; i < lines.size(); ++i) {
                items[i].format = MPV_FORMAT_STRING;
                items[i].u.string = lines[i].data();
            }
            mpv_node_list list{static_cast<int>(items.size()), items.data(), nullptr};
            mpv_node node;
            node.format = MPV_FORMAT_NODE_ARRAY;
            node.u.list = &list;
            // Locked only now because propertyString above takes the same mutex; the guard is
            // released at the end of this block, before the hook continues.
            std::lock_guard guard(commandLock());
            m_mpv->set_property(m_handle, "http-header-fields", MPV_FORMAT_NODE, &node);
        }
    } else if (hook == "on_unload") {
        // Clears the per-file values, so the next file does not inherit the headers or the start
        // and end limits of this one.
        setPropertyString(u"http-header-fields"_qs, QString());
        setPropertyString(u"start"_qs, u"none"_qs);
        setPropertyString(u"end"_qs, u"none"_qs);
    }
    m_mpv->hook_continue(m_handle, id);
}

void MpvPlayer::handleLogMessage(const char *prefix, const char *level, const char *text)
{
    // Only the exact level "error" passes; warnings and "fatal" lines are dropped here, whatever
    // level was requested.
    if (QByteArrayView(level) != "error")
        return;
    const QString source = QString::fromUtf8(prefix);
    const QString line = QString::fromUtf8(text).trimmed();
    if (!isPlayerErrorSource(source, line))
        return;
    // libmpv lines can carry stream URLs with tokens.
    emit errorMessage(maskLogText(line));
}

void MpvPlayer::handlePropertyChange(const char *rawName, int format, void *data)
{
    const QByteArrayView name(rawName);
    // libmpv reports a property that is currently unavailable without data. The three readers
    // below then give false, 0 or an invalid QVariant, as they do for an unexpected format.
    const bool has = data != nullptr && format != MPV_FORMAT_NONE;
    auto flag = [&] { return has && format == MPV_FORMAT_FLAG && *static_cast<int *>(data) != 0; };
    auto number = [&] { return has && format == MPV_FORMAT_DOUBLE ? *static_cast<double *>(data) : 0.0; };
    auto node = [&] { return has && format == MPV_FORMAT_NODE ? nodeToVariant(static_cast<mpv_node *>(data)) : QVariant(); };

    if (name == "pause") {
        // Pause and idle arrive as separate events, so each passes on the last known value of the
        // other.
        setPlayingState(flag(), m_idleActive);
    } else if (name == "idle-active") {
        setPlayingState(m_paused, flag());
    } else if (name == "paused-for-cache") {
        if (m_pausedForCache != flag()) {
            m_pausedForCache = flag();
            emit bufferingChanged(m_pausedForCache);
        }
    } else if (name == "eof-reached") {
        if (m_eofReached != flag()) {
            m_eofReached = flag();
            emit completedChanged(m_eofReached);
        }
    } else if (name == "time-pos") {
        // After a seek to the end the last frame may be reported a little past the stream's
        // length: nothing downstream shows or stores a position past the end.
        m_position = m_duration > 0 ? std::min(number(), m_duration) : number();
        emit positionChanged(m_position);
    } else if (name == "duration") {
        // Becomes 0 while the length is unknown, which switches off the limit on time-pos. With a
        // length of 60, a reported 60.04 is stored as 60.
        m_duration = number();
        emit durationChanged(m_duration);
    } else if (name == "demuxer-cache-time") {
        emit bufferChanged(number());
    } else if (name == "cache-buffering-state") {
        if (has)
            emit bufferingPercentageChanged(number());
    } else if (name == "video-params") {
        m_videoParams = node().toMap();
        emit videoParamsChanged();
    } else if (name == "audio-device-list") {
        m_audioDevices = node().toList();
        emit audioDevicesChanged();
    } else if (name == "track-list") {
        // The node holds the complete list, so the cached tracks are rebuilt and not merged.
        m_tracks.clear();
        for (const QVariant &entry : node().toList())
            m_tracks.append(PlayerTrack::fromNode(entry.toMap()));
        emit tracksChanged();
    }
}

// Both values change before the comparison, so one call emits playingChanged at most once, and not
// at all when the outcome stays the same.
void MpvPlayer::setPlayingState(bool paused, bool idle)
{
    const bool before = isPlaying();
    m_paused = paused;
    m_idleActive = idle;
    if (before != isPlaying())
        emit playingChanged(isPlaying());
}

} // namespace tavimo
