#pragma once

#include "player/player_track.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <optional>

struct mpv_handle;
struct mpv_event;

namespace tavimo {

class MpvLibrary;
enum class SystemCause;

using PlayerHeaders = QList<std::pair<QString, QString>>;

struct MpvPlayerSettings
{
    QString title;
    QString videoOutput = QStringLiteral("null");
    QString audioOutput; // blank: libmpv's choice
    QString audioDevice; // blank: the driver's default
    bool libass = true;
    QString logLevel = QStringLiteral("warn");
    qint64 bufferSizeBytes = 0;
    QStringList protocolWhitelist;
    // HLS segments with any file extension; only for the user's own local playlists.
    bool allowAnyHlsExtension = false;
};

// Thin layer over one libmpv handle: options before start, properties after, observed properties
// as signals, per-file HTTP headers through the "on_load" hook. All calls on the UI thread.
class MpvPlayer : public QObject
{
    Q_OBJECT
public:
    // Throws AppError when libmpv cannot be loaded, or cannot create or start the player.
    MpvPlayer(const QStringList &options, MpvPlayerSettings settings, QObject *parent = nullptr);
    ~MpvPlayer() override;

    // Sets LC_NUMERIC to "C" once per process, as libmpv requires.
    static void ensureInitialized();

    mpv_handle *handle() const { return m_handle; }
    const QSet<QString> &namedOptions() const { return m_namedOptions; }
    // Options and properties that this libmpv does not know; they were skipped.
    const QStringList &skippedNames() const { return m_skipped; }

    // Text of a property; an unset property reads as empty text, a failed read as none.
    std::optional<QString> propertyString(const QString &name) const;
    QVariant propertyNode(const QString &name) const;
    int setPropertyString(const QString &name, const QString &value);
    int command(const QStringList &args);
    // As command(), but throws AppError with libmpv's reason.
    void commandOrThrow(const QStringList &args);
    // A command with a result (such as "screenshot-raw"); byte arrays come back as QByteArray.
    // Invalid when the command failed.
    QVariant commandNode(const QStringList &args);
    // A command that libmpv runs off the caller's thread (such as "sub-add" of a URL, which
    // downloads); completes with its result code, negative on failure.
    QCoro::Task<int> commandAsync(QStringList args);
    QString errorText(int code) const;

    // Opens a URL (with its headers) or a path; resolves when the file was loaded, throws when
    // libmpv could not open it.
    QCoro::Task<> open(QString source, PlayerHeaders headers, bool play);
    void play();
    void pause();
    void seek(double seconds);

    // Stops, tears down the video output and destroys the handle off the UI thread.
    void dispose();
    bool isDisposed() const { return m_handle == nullptr; }

    double position() const { return m_position; }
    double duration() const { return m_duration; }
    bool isPlaying() const { return m_handle && !m_paused && !m_idleActive; }
    bool isBuffering() const { return m_pausedForCache; }
    bool isCompleted() const { return m_eofReached; }
    // The opened file has started once (its first playback restart came); a seek issued before
    // that shares the start's restart event.
    bool hasStarted() const { return m_started; }
    const QVariantMap &videoParams() const { return m_videoParams; }
    // False once the video output renders in software, where libmpv ignores "glsl-shaders".
    bool userShadersAvailable() const { return m_userShaders; }
    void setUserShadersAvailable(bool available) { m_userShaders = available; }
    const QList<PlayerTrack> &tracks() const { return m_tracks; }
    // The audio output devices libmpv offers (maps with "name" and "description"). Read from the
    // opened file's start on: listing them probes every sound system, tenths of a second of a cold
    // start that the first picture need not wait for.
    const QVariantList &audioDevices() const { return m_audioDevices; }
    QList<PlayerTrack> tracksOfType(QStringView type) const;

signals:
    void positionChanged(double seconds);
    void durationChanged(double seconds);
    void playingChanged(bool playing);
    void bufferingChanged(bool buffering);
    // End of the demuxer's buffered range, in seconds of media.
    void bufferChanged(double seconds);
    // How full the cache is while the player waits for it, 0 to 100.
    void bufferingPercentageChanged(double percent);
    void completedChanged(bool completed);
    void videoParamsChanged();
    void tracksChanged();
    void audioDevicesChanged();
    void errorMessage(const QString &text);
    void fileLoaded();
    // After fileLoaded or loadFailed.
    void loadFinished();
    void loadFailed(const QString &reason);
    // A seek (or the start) has landed and frames flow again from the new position.
    void playbackRestarted();
    void aboutToDispose();
    void commandReplied(quint64 id);

private:
    void setInitialProperties(const MpvPlayerSettings &settings);
    void observe();
    void scheduleEventDrain();
    void drainEvents();
    void handleEvent(mpv_event *event);
    void handleHook(const char *name, quint64 id);
    // The common cause behind the reason an open failed, as libmpv words its error code.
    SystemCause loadFailureCause(const QString &reason, const QString &source) const;
    void handleLogMessage(const char *prefix, const char *level, const char *text);
    void handlePropertyChange(const char *name, int format, void *data);
    void setPlayingState(bool paused, bool idle);

    const MpvLibrary *m_mpv = nullptr;
    mpv_handle *m_handle = nullptr;
    QSet<QString> m_namedOptions;
    QStringList m_skipped;
    QHash<QString, PlayerHeaders> m_headersByUrl;
    std::atomic_bool m_drainQueued{false};

    double m_position = 0;
    double m_duration = 0;
    bool m_paused = true;
    bool m_idleActive = true;
    bool m_pausedForCache = false;
    bool m_eofReached = false;
    bool m_started = false;
    bool m_userShaders = true;
    QVariantMap m_videoParams;
    QList<PlayerTrack> m_tracks;
    bool m_devicesObserved = false;
    QVariantList m_audioDevices;
    quint64 m_nextReplyId = 0;
    QHash<quint64, int> m_replies;
};

} // namespace tavimo
