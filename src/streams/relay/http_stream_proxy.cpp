/*
 * Serves remote media to a player from loopback addresses: a registration stores a remote address
 * and its headers under a random id, and requests whose path names that id are fetched with those
 * headers. handle() takes each request, finds and renews its entry, works out the upstream address
 * from the path and picks one of two ways. A GET for a playlist or manifest goes through
 * answerRewritten(), fetchRewritten() and answerFrom(), where requests for one address share a
 * fetch and finished answers may stay in m_answers. The rest goes through relay(), which passes
 * the upstream body on as it comes. Keys in m_answers begin with the entry's id, so that answers
 * are dropped with their entry, and m_keptBytes must follow each finished answer put in or taken
 * out.
 */
#include "streams/relay/http_stream_proxy.h"

#include "core/app_diagnostics_logger.h"
#include "core/clock.h"
#include "core/credential_headers.h"
#include "core/errors.h"
#include "core/guarded_task.h"
#include "core/off_loop.h"
#include "core/random_id.h"
#include "server_api/network/http_client.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "streams/relay/dash_manifest_rewrite.h"
#include "streams/relay/loopback_http_server.h"
#include "streams/relay/raw_http_upstream.h"
#include "streams/relay/upstream_open.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace tavimo {

namespace {

constexpr QStringView logCategory = u"stream_relay";
// An upstream that takes this long to answer is noted in the diagnostics log: a player that
// waits on the relay shows no more than a still picture meanwhile.
constexpr qint64 slowUpstreamMs = 2000;

// Names must be in lower case here, because relay() lowers an upstream name before it looks it up.
// Headers outside the list do not reach the player.
const QList<QByteArray> &passedResponseHeaders()
{
    static const QList<QByteArray> names = {"accept-ranges", "cache-control", "content-length", "content-range",
                                            "content-type",  "etag",          "last-modified",  "content-disposition"};
    return names;
}

// Expects the name already in lower case. These headers belong to one connection or one request:
// relay() takes range and if-range from the player's current request, so a stored copy would ask
// for the wrong bytes.
bool isDroppedStoredHeader(const QString &lowerName)
{
    static const QStringList names = {u"accept-encoding"_qs, u"connection"_qs, u"content-length"_qs, u"host"_qs,
                                      u"if-range"_qs,        u"range"_qs,      u"transfer-encoding"_qs};
    return names.contains(lowerName);
}

// "/a/b.ts" gives "b.ts"; a path that ends in a slash gives an empty string, which safeFileName()
// then turns into its default name.
QString lastPathSegment(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty() || path == u"/")
        return QString();
    return path.section(u'/', -1);
}

QCoro::Task<HttpStreamProxyServer::Rewritten> rewrittenPlaylist(HttpResponse answer, QUrl relayBase, QString id)
{
    // Named first: see offLoop on a lambda written inside a co_await.
    auto work = [text = std::move(answer.body), url = answer.url, relayBase, id] {
        QByteArray body = HttpStreamProxyServer::rewritePlaylist(text, url, [&](const QUrl &target) {
            return HttpStreamProxyServer::childAddress(relayBase, id, target);
        });
        // Judged on the rewritten text, which works because rewriting replaces addresses and
        // leaves the tags as they were.
        const bool unchanging = HttpStreamProxyServer::playlistIsUnchanging(body);
        return HttpStreamProxyServer::Rewritten{std::move(body), "application/vnd.apple.mpegurl", unchanging};
    };
    co_return co_await offLoop(std::move(work));
}

// Playlists and manifests are rewritten off the relay's loop, which serves its other requests
// (and, in the app, the interface) meanwhile.
QCoro::Task<HttpStreamProxyServer::Rewritten> rewrittenManifest(HttpResponse answer, QUrl tree)
{
    const QByteArray type = answer.header("content-type");
    RewrittenDashManifest out = co_await rewriteDashManifestOffLoop(std::move(answer.body), answer.url, std::move(tree));
    // The upstream's own content type is kept, and the standard DASH type stands in only when the
    // upstream sent none.
    co_return HttpStreamProxyServer::Rewritten{std::move(out.text), type.isEmpty() ? QByteArray("application/dash+xml") : type,
                                               out.isStatic};
}

} // namespace

// One fetch and its result, shared by the requests for the same key. It sits in m_answers with
// status 0 while it is fetched; afterwards it stays there only if keepAnswer() accepts it. An item
// in the map with a status other than 0 has its body counted in m_keptBytes, so whoever removes
// such an item must subtract the size. fetchRewritten() holds its own pointer, so an item taken
// out of the map can still answer those that wait.
struct HttpStreamProxyServer::SharedAnswer
{
    // 0 while it is fetched; then the status answered.
    int status = 0;
    Rewritten answer;
    // Requests waiting for the fetch; a gone one is null.
    QList<QPointer<LoopbackResponse>> waiting;
    // Ends the fetch once every request that waited for it has gone.
    CancelToken cancel = CancelToken::create();
    // Drawn from m_nextOrder when the answer is kept and again at each later hit; the lowest value
    // is evicted first.
    quint64 keptOrder = 0;
    // Fetched ahead of the player and liable to change: kept for the first request only.
    bool untilRead = false;
};

HttpStreamProxyServer &HttpStreamProxyServer::instance()
{
    static auto *server = new HttpStreamProxyServer; // lives until the process ends
    return *server;
}

HttpStreamProxyServer::HttpStreamProxyServer(Clock *clock, QObject *parent)
    : QObject(parent), m_clock(clock ? clock : &Clock::system()),
      m_server(new LoopbackHttpServer([this](const LoopbackRequest &r, LoopbackResponse *w) { handle(r, w); }, this))
{
    m_server->setRelayBodiesOnWorkers(true);
}

HttpStreamProxyServer::~HttpStreamProxyServer() = default;

QString HttpStreamProxyServer::randomId()
{
    return tavimo::randomId(22);
}

// Trims names and values and keeps the order and the letter case of what remains. Both
// registrations pass their headers through here, so the entries they store hold only pairs that
// passed these checks.
HeaderList HttpStreamProxyServer::sanitizeStoredHeaders(const HeaderList &headers)
{
    HeaderList out;
    for (const auto &[rawName, rawValue] : headers) {
        const QString name = rawName.trimmed();
        const QString value = rawValue.trimmed();
        if (name.isEmpty() || value.isEmpty() || isDroppedStoredHeader(name.toLower()))
            continue;
        // A pair that could split the upstream request (CR, LF, other controls) is dropped.
        if (!isSafeHeaderName(QStringView(name)) || !isSafeHeaderValue(QStringView(value)))
            continue;
        out.append({name, value});
    }
    return out;
}

// Replaces characters one for one, so "a/b?.ts" becomes "a_b_.ts" and the result is a single path
// segment. A blank suggestion gives way to the fallback.
QString HttpStreamProxyServer::safeFileName(const QString &suggested, const QString &fallback)
{
    QString name = suggested.trimmed().isEmpty() ? fallback : suggested.trimmed();
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || QStringView(u"<>:\"/\\|?*").contains(c))
            c = u'_';
    }
    // The fallback was not trimmed above, so one made of spaces becomes empty only here and ends
    // as "stream.bin".
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("stream.bin") : name;
}

// Awaited by both registrations before they build an address. A failure to listen surfaces at
// their co_await, so no entry is stored and no address is returned.
QCoro::Task<QUrl> HttpStreamProxyServer::ensureStarted()
{
    if (!m_server->listen())
        throw AppError(QStringLiteral("HTTP stream proxy could not listen on 127.0.0.1"));
    co_return m_server->baseUrl();
}

// Drops expired entries first, then the least recently used ones beyond maxEntries. Registrations
// call it again after inserting, so that the new entry counts towards the limit.
void HttpStreamProxyServer::pruneEntries()
{
    if (m_entries.isEmpty())
        return;
    const QDateTime now = m_clock->now();
    const qsizetype before = m_entries.size();
    m_entries.removeIf([&](const auto &it) { return it.value().expiry < now; });
    if (m_entries.size() <= maxEntries) {
        if (m_entries.size() != before)
            dropKeptAnswersOfGoneEntries();
        return;
    }
    QList<std::pair<QDateTime, quint64>> uses;
    for (const Entry &e : std::as_const(m_entries))
        uses.append({e.lastUse, e.order});
    std::sort(uses.begin(), uses.end());
    // The oldest use that is still kept. With 5 entries and a limit of 3, the cutoff is the sorted
    // item at index 2, and the two before it are removed. The order number breaks ties between
    // uses in the same instant, so that exactly the excess goes.
    const auto cutoff = uses[uses.size() - maxEntries];
    m_entries.removeIf([&](const auto &it) {
        return std::make_pair(it.value().lastUse, it.value().order) < cutoff;
    });
    dropKeptAnswersOfGoneEntries();
}

// The part of a key before the first line break is the entry's id. Fetches still under way leave
// the map too but are not subtracted, as their size has not been added yet; their waiting requests
// are still answered.
void HttpStreamProxyServer::dropKeptAnswersOfGoneEntries()
{
    m_answers.removeIf([this](const auto &it) {
        if (m_entries.contains(it.key().section(u'\n', 0, 0)))
            return false;
        if (it.value()->status != 0)
            m_keptBytes -= it.value()->answer.body.size();
        return true;
    });
}

// The name at the end of the address is for the player: handle() finds the stream by id alone.
// Percent-encoding keeps the name in one segment, so the path has three segments and cannot be
// taken for a "/u/" address, which needs at least four.
QCoro::Task<QUrl> HttpStreamProxyServer::registerStream(QUrl remote, HeaderList headers, QString suggestedName)
{
    const QUrl base = co_await ensureStarted();
    pruneEntries();
    const QString id = randomId();
    const QDateTime now = m_clock->now();
    m_entries.insert(id, Entry{remote, sanitizeStoredHeaders(headers), now, now.addSecs(entryLifetimeSecs), m_nextOrder++});
    pruneEntries();
    const QString name = safeFileName(suggestedName, lastPathSegment(remote));
    QUrl local = base;
    // TolerantMode takes the percent-encoding as it stands. The default mode would read each
    // percent sign as a literal character and encode it a second time.
    local.setPath(u"/stream/" + id + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name)), QUrl::TolerantMode);
    co_return local;
}

// Puts the manifest's full path below "/d", so that relative addresses in it resolve inside the
// same tree: a manifest at "/v/1/m.mpd" that names "s.m4s" makes the player ask for "/v/1/s.m4s"
// under "/d".
QCoro::Task<QUrl> HttpStreamProxyServer::registerManifest(QUrl remote, HeaderList headers)
{
    const QUrl base = co_await ensureStarted();
    pruneEntries();
    const QString id = randomId();
    const QDateTime now = m_clock->now();
    Entry entry{remote, sanitizeStoredHeaders(headers), now, now.addSecs(entryLifetimeSecs), m_nextOrder++};
    entry.manifestTree = true;
    m_entries.insert(id, entry);
    pruneEntries();
    QString path = remote.path(QUrl::FullyEncoded);
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    QUrl local = base;
    // No query: whatever secret the manifest's address carries stays in the entry.
    local.setPath(u"/stream/" + id + u"/d" + path, QUrl::TolerantMode);
    // Fetched and rewritten while the player starts, which asks for it next: under the address
    // that request will name.
    Entry ahead = entry;
    // Goes through the same mapping as handle(), so that both build the same key in
    // answerRewritten(). The local address has no query, so the mapping puts the stored one back.
    ahead.remote = manifestTreeTarget(entry, id, local);
    // The null response means that nobody waits yet. A request that comes during the fetch joins
    // it; one that comes later finds the kept answer.
    if (ahead.remote.isValid())
        answerRewritten(nullptr, id, ahead, manifestRewrite(id));
    co_return local;
}

// Turns a local address under "/d/" back into an upstream one. Scheme, host and port come from the
// entry and only path and query from the request, so the result stays on the manifest's origin. An
// address outside the tree gives an invalid QUrl, which callers must check for.
QUrl HttpStreamProxyServer::manifestTreeTarget(const Entry &entry, const QString &id, const QUrl &local)
{
    const QString prefix = u"/stream/" + id + u"/d/";
    const QString localPath = local.path(QUrl::FullyEncoded);
    if (!localPath.startsWith(prefix))
        return QUrl();
    // Starts one character early to keep the slash that opens the path: for the id "ab" the prefix
    // has 13 characters, and mid(12) of "/stream/ab/d/v/s.m4s" gives "/v/s.m4s".
    const QString path = localPath.mid(prefix.size() - 1);
    QUrl target = entry.remote;
    target.setPath(path, QUrl::TolerantMode);
    target.setFragment(QString());
    // A query in the request wins. Without one, the manifest's own path keeps the stored query,
    // while other paths lose it, so that the manifest's query is not sent along with segments.
    if (local.hasQuery())
        target.setQuery(local.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    else if (path != entry.remote.path(QUrl::FullyEncoded))
        target.setQuery(QString());
    return target;
}

// Pruning comes before the lookup, so an expired entry answers 404 instead of being renewed. A
// found entry is renewed before the method is checked, so even a request answered with 405 extends
// its life.
void HttpStreamProxyServer::handle(const LoopbackRequest &request, LoopbackResponse *response)
{
    pruneEntries();
    const QStringList segments = request.url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    if (segments.size() < 2 || segments[0] != u"stream") {
        response->respond(404, {});
        return;
    }
    auto it = m_entries.find(segments[1]);
    if (it == m_entries.end()) {
        response->respond(404, {});
        return;
    }
    it->lastUse = m_clock->now();
    it->expiry = it->lastUse.addSecs(entryLifetimeSecs);
    it->order = m_nextOrder++;
    if (request.method != "GET" && request.method != "HEAD") {
        response->respond(405, {{"allow", "GET, HEAD"}});
        return;
    }
    // A copy, because the address and headers are changed below for this request alone and because
    // the coroutines outlast this call, during which the map may change.
    Entry entry = *it;
    if (entry.manifestTree) {
        // Only addresses on the manifest's own origin, by path; its credentials go with them.
        const QUrl target = manifestTreeTarget(entry, segments[1], request.url);
        if (!target.isValid() || target.host().isEmpty()) {
            response->respond(404, {});
            return;
        }
        // Compared by path only, so the manifest is still recognised when the player asks for it
        // with another query.
        const bool manifest = target.path(QUrl::FullyEncoded) == entry.remote.path(QUrl::FullyEncoded);
        entry.remote = target;
        if (manifest && request.method == "GET") {
            answerRewritten(response, segments[1], entry, manifestRewrite(segments[1]));
            return;
        }
        startGuarded(relay(request, response, entry));
        return;
    }
    // "/stream/<id>/u/<address>/<name>": an address named by the entry's playlist. It carries
    // the entry's credentials only when it shares the entry's origin.
    if (segments.size() >= 4 && segments[2] == u"u") {
        // Undoes childAddress(). The decoded text comes from the request, so it must parse
        // strictly, be http or https and name a host before it replaces the entry's address.
        const QUrl target = QUrl::fromEncoded(
            QByteArray::fromBase64(segments[3].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
            QUrl::StrictMode);
        if (!target.isValid() || (target.scheme() != u"http" && target.scheme() != u"https") || target.host().isEmpty()) {
            response->respond(404, {});
            return;
        }
        if (!sameOrigin(target, entry.remote))
            entry.headers.removeIf([](const auto &h) { return isCredentialHeaderName(QStringView(h.first)); });
        entry.remote = target;
    }
    // Checked after the address above was swapped in, so a playlist named by another playlist is
    // rewritten as well, and its own entries come back through the same id.
    if (request.method == "GET" && isPlaylistPath(entry.remote)) {
        // Entries resolve against the playlist's final address and come back through this entry.
        const QString id = segments[1];
        const QUrl relayBase = m_server->baseUrl();
        answerRewritten(response, id, entry, [relayBase, id](HttpResponse answer) {
            return rewrittenPlaylist(std::move(answer), relayBase, id);
        });
        return;
    }
    startGuarded(relay(request, response, entry));
}

// Goes by the path's ending, whatever the letter case and without the query, because handle() must
// choose a way before any response header is known.
bool HttpStreamProxyServer::isPlaylistPath(const QUrl &url)
{
    const QString path = url.path().toLower();
    return path.endsWith(u".m3u8") || path.endsWith(u".m3u");
}

// Packs the whole absolute address, query included, into one segment: the URL-safe Base64 alphabet
// has no slash, so handle() finds it intact when it splits the path. The name after it only gives
// the player a file name and extension.
QString HttpStreamProxyServer::childAddress(const QUrl &relayBase, const QString &id, const QUrl &target)
{
    const QByteArray key = target.toEncoded().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QString name = safeFileName(QString(), lastPathSegment(target));
    QUrl local = relayBase;
    local.setPath(u"/stream/" + id + u"/u/" + QString::fromLatin1(key) + u'/'
                      + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                  QUrl::TolerantMode);
    return local.toString(QUrl::FullyEncoded);
}

// Maps a line without "#" as one whole address, and in lines with "#" only the quoted URI values.
// In a playlist at "/v/main.m3u8", the line "s1.ts" is resolved to "/v/s1.ts" and then handed to
// `local`. Blank lines and the carriage returns at line ends are kept.
QByteArray HttpStreamProxyServer::rewritePlaylist(const QByteArray &text, const QUrl &playlistUrl,
                                                  const std::function<QString(const QUrl &)> &local)
{
    // Also matches at the end of a longer attribute name that ends in URI; the start of that name
    // is then copied with the text before the match.
    static const QRegularExpression uriAttribute(QStringLiteral("URI=\"([^\"]*)\""));
    const auto mapped = [&](QStringView uri) -> QString {
        const QUrl target = playlistUrl.resolved(QUrl(uri.trimmed().toString(), QUrl::TolerantMode));
        // Other schemes (data:, key systems) are left to the player.
        if (target.scheme() != u"http" && target.scheme() != u"https")
            return uri.toString();
        return local(target);
    };
    QStringList lines = QString::fromUtf8(text).split(u'\n');
    for (QString &line : lines) {
        const bool cr = line.endsWith(u'\r');
        const QString content = cr ? line.chopped(1) : line;
        const QString trimmed = content.trimmed();
        QString next;
        if (trimmed.isEmpty()) {
            continue;
        } else if (trimmed.startsWith(u'#')) {
            // Built by appending: replacing in place would copy the rest of a long line per URI.
            qsizetype copied = 0;
            auto matches = uriAttribute.globalMatch(content);
            while (matches.hasNext()) {
                const QRegularExpressionMatch m = matches.next();
                // Copies the text between the last match and this one. In
                // #EXT-X-KEY:METHOD=AES-128,URI="k" the match starts at 26 and ends at 33, so
                // characters 0 to 25 are copied, the new URI is added and copying goes on from 33.
                next += QStringView(content).sliced(copied, m.capturedStart(0) - copied);
                next += u"URI=\"" + mapped(m.capturedView(1)) + u'"';
                copied = m.capturedEnd(0);
            }
            next += QStringView(content).sliced(copied);
        } else {
            next = mapped(trimmed);
        }
        line = cr ? next + u'\r' : next;
    }
    return lines.join(u'\n').toUtf8();
}

// The returned function holds the tree address by value and no pointer to the server, so it can
// still run after the server is gone.
std::function<QCoro::Task<HttpStreamProxyServer::Rewritten>(HttpResponse)>
HttpStreamProxyServer::manifestRewrite(const QString &id) const
{
    // Addresses it gives as absolute paths of its origin come back under the tree too.
    QUrl tree = m_server->baseUrl();
    tree.setPath(u"/stream/" + id + u"/d");
    return [tree](HttpResponse answer) { return rewrittenManifest(std::move(answer), tree); };
}

// Meets one of three states for the key: a finished answer is given at once, a running fetch is
// joined, and otherwise a new fetch starts. A null `response` starts a fetch that nobody waits
// for. The id is part of the key because entries with the same address may carry different
// headers.
void HttpStreamProxyServer::answerRewritten(LoopbackResponse *response, const QString &id, Entry entry,
                                            std::function<QCoro::Task<Rewritten>(HttpResponse)> rewrite)
{
    const QString key = id + u'\n' + entry.remote.toString(QUrl::FullyEncoded);
    std::shared_ptr<SharedAnswer> shared = m_answers.value(key);
    if (shared && shared->status != 0) {
        shared->keptOrder = m_nextOrder++;
        // Taken out of the map on its first real read, so that the next request fetches a changing
        // manifest anew. The local pointer keeps the body alive for the answer below.
        if (shared->untilRead && response) {
            m_keptBytes -= shared->answer.body.size();
            m_answers.remove(key);
        }
        answerFrom(response, *shared);
        return;
    }
    const bool fetching = bool(shared);
    if (!shared) {
        shared = std::make_shared<SharedAnswer>();
        m_answers.insert(key, shared);
    }
    // The waiter is added before the fetch is started further down, so that even a fetch that ends
    // at once finds it.
    if (response) {
        shared->waiting.append(response);
        // The fetch ends when nobody waits for it any more, so that no abandoned request keeps a
        // connection of the server's waiting.
        response->whenGone().onCancel(this, [this, key, weak = std::weak_ptr<SharedAnswer>(shared)] {
            const std::shared_ptr<SharedAnswer> s = weak.lock();
            const auto waits = [](const QPointer<LoopbackResponse> &w) { return w && !w->whenGone().isCancelled(); };
            // A response can be cancelled before its object is deleted, so a pointer that is not
            // null does not yet mean that someone waits. A finished fetch needs no cancelling.
            if (!s || s->status != 0 || std::any_of(s->waiting.begin(), s->waiting.end(), waits))
                return;
            s->cancel.cancel();
            // A request that comes after starts a fetch of its own.
            if (m_answers.value(key) == s)
                m_answers.remove(key);
        });
    }
    if (!fetching)
        startGuarded(fetchRewritten(key, shared, std::move(entry), std::move(rewrite)));
}

// Counts requests on fetches still in the map. Those that have gone stay in the count until their
// fetch ends or leaves the map.
int HttpStreamProxyServer::waitingForFetchCount() const
{
    int waiting = 0;
    for (const std::shared_ptr<SharedAnswer> &answer : m_answers)
        waiting += answer->status == 0 ? int(answer->waiting.size()) : 0;
    return waiting;
}

// Sends the body only for 200, the status fetchRewritten() sets after a rewrite. Other upstream
// statuses, such as 404, are passed on with an empty body. A null response, from a request that
// has gone or a fetch ahead of the player, is skipped.
void HttpStreamProxyServer::answerFrom(LoopbackResponse *response, const SharedAnswer &shared)
{
    if (!response)
        return;
    if (shared.status == 200)
        response->respond(200, {{"content-type", shared.answer.contentType}, {"cache-control", "no-cache"}},
                          shared.answer.body);
    else if (shared.status == 502)
        response->respond(502, {{"content-type", "text/plain; charset=utf-8"}}, "HTTP stream proxy error");
    else
        response->respond(shared.status, {});
}

// Takes its parameters by value because it runs on after the caller has returned. The server may
// be destroyed at either co_await, so members are not touched again until `self` has been checked.
QCoro::Task<> HttpStreamProxyServer::fetchRewritten(QString key, std::shared_ptr<SharedAnswer> shared, Entry entry,
                                                    std::function<QCoro::Task<Rewritten>(HttpResponse)> rewrite)
{
    QPointer<HttpStreamProxyServer> self(this);
    ++m_rewrittenFetches;
    // As for the stream itself, the stored headers speak for the player, not the product's agent.
    std::unique_ptr<HttpClient> client =
        TavimoHttpClientFactory::createHttpClient(TavimoHttpClientFactory::config().copyWith({.userAgent = QString()}));
    HttpRequest request;
    request.url = entry.remote;
    request.cancel = shared->cancel;
    for (const auto &[name, value] : std::as_const(entry.headers))
        request.headers.append({name.toUtf8(), value.toUtf8()});
    // Redirects are followed hop by hop there, credentials dropped on a hop to another origin.
    int status = 502;
    try {
        HttpResponse answer = co_await client->send(request, maxPlaylistBytes);
        status = answer.status;
        if (answer.isSuccess()) {
            shared->answer = co_await rewrite(std::move(answer));
            status = 200;
        }
    } catch (...) {
        // The status may already hold the upstream's 200 when the rewrite throws, so it is set
        // again; otherwise an empty body would go out as a success.
        status = 502;
    }
    if (!self)
        co_return;
    shared->status = status;
    // Emptied before anyone is answered, so the loop below runs over its own list whatever happens
    // while it responds.
    const QList<QPointer<LoopbackResponse>> waiting = std::exchange(shared->waiting, {});
    // False when the entry was pruned or the fetch was given up meanwhile; a newer fetch may then
    // own the key and must be left alone. The waiters are answered either way.
    if (m_answers.value(key) == shared) {
        // What was fetched ahead is the first request's answer, whether or not it may change.
        shared->untilRead = !shared->answer.unchanging && waiting.isEmpty();
        // An unchanging answer is kept for reuse, and a changing one only if no request ever
        // joined the fetch. A changing answer that had waiters goes to them and is then dropped,
        // as are failures.
        if (status == 200 && (shared->answer.unchanging || shared->untilRead))
            keepAnswer(key, shared);
        else
            m_answers.remove(key);
    }
    for (const QPointer<LoopbackResponse> &response : waiting)
        answerFrom(response, *shared);
}

// Expects the answer to be in m_answers already, with its status set, since the loop below looks
// for candidates there. An answer larger than the whole limit, or one whose entry has gone, is
// removed instead.
void HttpStreamProxyServer::keepAnswer(const QString &key, const std::shared_ptr<SharedAnswer> &answer)
{
    const qint64 size = answer->answer.body.size();
    if (size > maxKeptAnswerBytes || !m_entries.contains(key.section(u'\n', 0, 0))) {
        m_answers.remove(key);
        return;
    }
    answer->keptOrder = m_nextOrder++;
    m_keptBytes += size;
    // With a limit of 10, 7 held and 5 added, the sum is 12 and the oldest answers go until it is
    // at most 10. The new answer has the highest order and fits by itself, so it outlasts the
    // others. Running fetches are passed over because their size is not counted.
    while (m_keptBytes > maxKeptAnswerBytes) {
        auto oldest = m_answers.end();
        for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
            if (it.value()->status != 0 && (oldest == m_answers.end() || it.value()->keptOrder < oldest.value()->keptOrder))
                oldest = it;
        }
        if (oldest == m_answers.end())
            break;
        m_keptBytes -= oldest.value()->answer.body.size();
        m_answers.erase(oldest);
    }
}

// With neither tag present, as in a live media playlist, the answer is false and each new request
// fetches the playlist again.
bool HttpStreamProxyServer::playlistIsUnchanging(const QByteArray &text)
{
    // A master playlist is read once; a media playlist with its end tag no longer grows.
    if (text.contains("#EXT-X-ENDLIST"))
        return true;
    return text.contains("#EXT-X-STREAM-INF") && !text.contains("#EXTINF");
}

QCoro::Task<std::unique_ptr<RawHttpUpstream>> HttpStreamProxyServer::openRemote(UpstreamRequest request)
{
    co_return co_await openRawUpstream(std::move(request), RawHttpUpstream::socketBufferBytes);
}

// The response may be deleted while the upstream is being opened, so the raw pointer is used only
// before the first co_await and the QPointer after it.
QCoro::Task<> HttpStreamProxyServer::relay(LoopbackRequest request, LoopbackResponse *rawResponse, Entry entry)
{
    QPointer<LoopbackResponse> response(rawResponse);
    const QByteArray range = request.header("range").trimmed();
    const QByteArray ifRange = request.header("if-range").trimmed();

    UpstreamRequest upstream;
    upstream.url = entry.remote;
    // A player that leaves (a seek, a stop, a fast re-open) ends the open with it, so that no
    // abandoned request keeps a connection of the server's waiting.
    upstream.cancel = rawResponse->whenGone();
    upstream.setHeader("accept", "*/*");
    for (const auto &[name, value] : entry.headers)
        upstream.setHeader(name.toUtf8(), value.toUtf8());
    if (!range.isEmpty())
        upstream.setHeader("range", range);
    if (!ifRange.isEmpty())
        upstream.setHeader("if-range", ifRange);

    // Both ends of a byte range are inclusive, so "bytes=0-0" is a single byte. It is used only by
    // the HEAD fallback below, and only when the player named no range of its own.
    const QByteArray firstByte = range.isEmpty() ? QByteArray("bytes=0-0") : range;
    std::unique_ptr<RawHttpUpstream> remote;
    bool failed = false;
    QString failure;
    QElapsedTimer opening;
    opening.start();
    upstream.method = request.method;
    try {
        // Passed as a copy, so that the fallback can change the method and range of the same
        // request and send it again.
        remote = co_await openRemote(upstream);
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failed = true;
    }
    // `failed` is tested first because `remote` is null after a failure. A player that has gone
    // gets no second attempt.
    if (response && request.method == "HEAD" && (failed || remote->status() == 405)) {
        // Some servers refuse HEAD: ask for the first byte instead and answer with its head.
        remote.reset();
        // Cleared for the second attempt; left set, a successful fallback would still be answered
        // with 502.
        failed = false;
        upstream.method = "GET";
        upstream.setHeader("range", firstByte);
        try {
            remote = co_await openRemote(upstream);
        } catch (const std::exception &e) {
            failed = true;
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failed = true;
        }
    }
    // The timer started before the first attempt, so for a HEAD that fell back to GET the time
    // covers both.
    const LogData noted = {{QStringLiteral("url"), AppDiagnosticsLogger::summarizeUrl(upstream.url.toString())},
                           {QStringLiteral("range"), QString::fromLatin1(range)},
                           {QStringLiteral("ms"), opening.elapsed()}};
    if (!response) {
        // The player left while the upstream was still being opened (the open ended with it).
        if (opening.elapsed() >= slowUpstreamMs)
            AppDiagnosticsLogger::instance().info(logCategory, u"Player left before the upstream answered", noted);
        co_return;
    }
    // Past this check `remote` is not null, which the rest of the function relies on.
    if (failed) {
        AppDiagnosticsLogger::instance().warn(logCategory, QString(u"Upstream did not answer: " + failure), noted);
        response->respond(502, {{"content-type", "text/plain; charset=utf-8"}}, "HTTP stream proxy error");
        co_return;
    }
    if (opening.elapsed() >= slowUpstreamMs)
        AppDiagnosticsLogger::instance().info(logCategory, u"Upstream slow to answer", noted);

    QList<std::pair<QByteArray, QByteArray>> headers;
    for (const auto &[name, value] : remote->headers()) {
        const QByteArray lower = name.toLower();
        if (passedResponseHeaders().contains(lower))
            headers.append({lower, value});
    }
    response->writeHead(remote->status(), remote->reason(), headers);
    if (request.method == "HEAD") {
        response->close();
        co_return;
    }
    // When the upstream can give up its descriptor, the response pumps from it directly, along
    // with the bytes already buffered and the count still to come. The upstream object is then no
    // longer needed. Otherwise the object itself is read as the body below.
    if (auto direct = remote->takeDescriptor()) {
        remote.reset();
        response->pumpDescriptor(direct->fd, std::move(direct->buffered), direct->remaining, direct->idleLimit, {});
        co_return;
    }
    // From here no unique_ptr owns the body: it must outlive this coroutine and is deleted by the
    // last callback or when the response is destroyed.
    RawHttpUpstream *body = remote.release();
    response->pumpBody(
        body, [body] { return body->finishedBody(); }, [body] { body->abortConnection(); },
        [body] { body->deleteLater(); });
    // Covers a response that is destroyed before the pump releases the body. Both may happen, as
    // deleteLater() can be called twice before the object is deleted; with the body as context,
    // the connection ends if the body goes first.
    connect(response, &QObject::destroyed, body, [body] { body->deleteLater(); });
}

} // namespace tavimo
