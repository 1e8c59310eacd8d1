#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace tavimo {

class Clock;
class LoopbackHttpServer;
class LoopbackResponse;
class RawHttpUpstream;
struct HttpResponse;
struct UpstreamRequest;
struct LoopbackRequest;

using HeaderList = QList<std::pair<QString, QString>>;

// Relays registered remote streams on 127.0.0.1 with the request headers they need, so the player
// can open them without sending those headers itself.
class HttpStreamProxyServer : public QObject
{
    Q_OBJECT
public:
    // A playlist or manifest as the relay answers it.
    struct Rewritten
    {
        QByteArray body;
        QByteArray contentType;
        // A static DASH manifest, an HLS master playlist or one that has ended: what a later
        // request would fetch is the same.
        bool unchanging = false;
    };
    static constexpr int maxEntries = 256;
    static constexpr qint64 entryLifetimeSecs = 21600;

    static HttpStreamProxyServer &instance();
    explicit HttpStreamProxyServer(Clock *clock = nullptr, QObject *parent = nullptr);
    ~HttpStreamProxyServer() override;

    QCoro::Task<QUrl> ensureStarted();
    // Fails (AppError) only when the listener cannot be bound.
    QCoro::Task<QUrl> registerStream(QUrl remote, HeaderList headers, QString suggestedName);
    // A DASH manifest. Its relay address repeats the manifest's path, so that addresses the
    // manifest gives relative to itself resolve to relay addresses on the manifest's origin (sent
    // with the headers); addresses it gives as absolute paths or URLs of that origin are rewritten
    // to the same tree, and absolute addresses on other hosts are fetched there without them.
    QCoro::Task<QUrl> registerManifest(QUrl remote, HeaderList headers);

    int entryCount() const { return static_cast<int>(m_entries.size()); }

    // Largest HLS playlist or DASH manifest read; a longer one answers 502.
    static constexpr qint64 maxPlaylistBytes = 8 * 1024 * 1024;
    // Unchanging playlists and manifests kept as answered, over all entries; the oldest go first.
    static constexpr qint64 maxKeptAnswerBytes = 32 * 1024 * 1024;
    // Upstream fetches of playlists and manifests so far.
    int rewrittenFetchCount() const { return m_rewrittenFetches; }
    // Requests waiting for a playlist or manifest being fetched.
    int waitingForFetchCount() const;

    static HeaderList sanitizeStoredHeaders(const HeaderList &headers);
    // An HLS playlist with every URI (entry lines and URI="..." attributes) resolved against the
    // playlist's own address and passed through `local`; other lines as they are.
    static QByteArray rewritePlaylist(const QByteArray &text, const QUrl &playlistUrl,
                                      const std::function<QString(const QUrl &)> &local);
    static bool isPlaylistPath(const QUrl &url);
    // Whether a later fetch of this HLS playlist would bring the same text.
    static bool playlistIsUnchanging(const QByteArray &text);
    // The relay address of an address a playlist names, under the playlist's entry.
    static QString childAddress(const QUrl &relayBase, const QString &id, const QUrl &target);
    static QString safeFileName(const QString &suggested, const QString &fallback);
    static QString randomId();

private:
    struct Entry
    {
        QUrl remote;
        HeaderList headers;
        QDateTime lastUse;
        QDateTime expiry;
        quint64 order = 0;
        bool manifestTree = false; // served by path under "/stream/<id>/d"
    };

    // One fetch and rewrite of a playlist or manifest, answered to every request that came while
    // it ran and, when it cannot change, kept for later ones.
    struct SharedAnswer;

    void pruneEntries();
    void dropKeptAnswersOfGoneEntries();
    void keepAnswer(const QString &key, const std::shared_ptr<SharedAnswer> &answer);
    void handle(const LoopbackRequest &request, LoopbackResponse *response);
    QCoro::Task<std::unique_ptr<RawHttpUpstream>> openRemote(UpstreamRequest request);
    QCoro::Task<> relay(LoopbackRequest request, LoopbackResponse *response, Entry entry);
    // Answers with the rewritten form of a playlist or manifest: kept, being fetched for an
    // earlier request, or fetched whole now. response may be null (a fetch ahead of the player).
    void answerRewritten(LoopbackResponse *response, const QString &id, Entry entry,
                         std::function<QCoro::Task<Rewritten>(HttpResponse)> rewrite);
    QCoro::Task<> fetchRewritten(QString key, std::shared_ptr<SharedAnswer> shared, Entry entry,
                                 std::function<QCoro::Task<Rewritten>(HttpResponse)> rewrite);
    static void answerFrom(LoopbackResponse *response, const SharedAnswer &answer);
    std::function<QCoro::Task<Rewritten>(HttpResponse)> manifestRewrite(const QString &id) const;
    // The origin address that "/stream/<id>/d<path>" names under a manifest entry.
    static QUrl manifestTreeTarget(const Entry &entry, const QString &id, const QUrl &local);

    Clock *m_clock;
    LoopbackHttpServer *m_server;
    QHash<QString, Entry> m_entries;
    quint64 m_nextOrder = 0;
    // By entry id and upstream address.
    QHash<QString, std::shared_ptr<SharedAnswer>> m_answers;
    qint64 m_keptBytes = 0;
    int m_rewrittenFetches = 0;
};

} // namespace tavimo
