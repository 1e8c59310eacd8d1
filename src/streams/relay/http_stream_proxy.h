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

    static HeaderList sanitizeStoredHeaders(const HeaderList &headers);
    // An HLS playlist with every URI (entry lines and URI="..." attributes) resolved against the
    // playlist's own address and passed through `local`; other lines as they are.
    static QByteArray rewritePlaylist(const QByteArray &text, const QUrl &playlistUrl,
                                      const std::function<QString(const QUrl &)> &local);
    static bool isPlaylistPath(const QUrl &url);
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

    void pruneEntries();
    void handle(const LoopbackRequest &request, LoopbackResponse *response);
    QCoro::Task<std::unique_ptr<RawHttpUpstream>> openRemote(UpstreamRequest request);
    QCoro::Task<> relay(LoopbackRequest request, LoopbackResponse *response, Entry entry);
    // Fetches a playlist or manifest whole and answers with its rewritten form.
    QCoro::Task<> relayRewritten(LoopbackResponse *response, Entry entry,
                                 std::function<QCoro::Task<Rewritten>(HttpResponse)> rewrite);
    // The origin address that "/stream/<id>/d<path>" names under a manifest entry.
    static QUrl manifestTreeTarget(const Entry &entry, const QString &id, const QUrl &local);

    Clock *m_clock;
    LoopbackHttpServer *m_server;
    QHash<QString, Entry> m_entries;
    quint64 m_nextOrder = 0;
};

} // namespace tavimo
