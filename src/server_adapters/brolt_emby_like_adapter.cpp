/*
 * Adapts the Emby-style client to a server with image and original-file addresses of its own.
 * Reads go to TavimoEmbyAdapter first; the items then pass through maybeForceHasImage, and
 * playback source objects get a stream address built here. Image addresses start from the saved
 * base without its web client and "emby" endings, while stream addresses keep the base and add the
 * API prefix only if the base does not already end in it. The text routines work on ids that are a
 * 26-character ULID, bare or with one kind letter in front.
 */
#include "server_adapters/brolt_emby_like_adapter.h"

#include "core/errors.h"
#include "core/trim_text.h"
#include "server_api/services/json_fields.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace tavimo {

namespace {

constexpr qsizetype ulidLength = 26;
// One kind letter followed by the 26 characters of a ULID.
constexpr qsizetype videoIdLength = 27;

// Ids come from the server; each stays one path segment.
QString segment(QStringView value)
{
    // Slashes are escaped too: "a/b" becomes "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(value.toString()));
}

// A query component in form encoding (spaces as "+").
QString formComponent(QStringView value)
{
    // Spaces are left out of the escaping and turned into "+" afterwards. A "+" in the value is
    // already "%2B" by then, so the two stay distinct: "a b+c" gives "a+b%2Bc".
    QString out = QString::fromLatin1(QUrl::toPercentEncoding(value.toString(), " "));
    out.replace(u' ', u'+');
    return out;
}

QString trimSlashes(QStringView text)
{
    const QString t = trimText(text);
    qsizetype begin = 0;
    while (begin < t.size() && t[begin] == u'/')
        ++begin;
    qsizetype end = t.size();
    // Stopping at begin keeps the length from going negative when the text is all slashes; the
    // result is then empty.
    while (end > begin && t[end - 1] == u'/')
        --end;
    return t.mid(begin, end - begin);
}

std::optional<QUrl> parseAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Path segments as address parsers give them: no leading empty segment, a trailing "/" leaves
// an empty last one.
QStringList pathSegments(const QUrl &url)
{
    // The encoded path keeps an escaped slash, "%2F", inside its segment; a decoded one would be
    // split there.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    return path.isEmpty() ? QStringList() : path.split(u'/');
}

int defaultPort(const QString &scheme)
{
    if (scheme == u"http")
        return 80;
    if (scheme == u"https")
        return 443;
    return -1;
}

QString writeBack(QUrl url)
{
    if (url.port() != -1 && url.port() == defaultPort(url.scheme()))
        url.setPort(-1);
    return url.toString(QUrl::FullyEncoded);
}

bool isAuthFailure(const ApiError &error)
{
    return error.status() == 401 || error.status() == 403;
}

PagedResult<MediaItem> forceImages(PagedResult<MediaItem> page)
{
    for (MediaItem &item : page.items)
        item = BroltEmbyLikeAdapter::maybeForceHasImage(std::move(item));
    return page;
}

} // namespace

BroltEmbyLikeAdapter::BroltEmbyLikeAdapter(QString deviceId)
    : TavimoEmbyAdapter(MediaServerType::Brolt, std::move(deviceId))
{
}

// ---------------------------------------------------------------- text routines

bool BroltEmbyLikeAdapter::looksLikeUlid(QStringView text)
{
    // Digits and capitals without I, L, O and U. Lower-case text does not match, and the anchors
    // demand that the whole trimmed text is the id.
    static const QRegularExpression ulid(QStringLiteral("\\A[0-9A-HJKMNP-TV-Z]{26}\\z"));
    return ulid.match(trimText(text)).hasMatch();
}

namespace {
bool isKindPrefixedUlid(const QString &trimmed)
{
    // Expects trimmed text. The first character is not checked, so any letter in front of a ULID
    // counts, not just the "e" and "m" that computeVideoId adds.
    return trimmed.size() == videoIdLength && BroltEmbyLikeAdapter::looksLikeUlid(QStringView(trimmed).mid(1));
}
} // namespace

bool BroltEmbyLikeAdapter::looksLikeBroltItemId(QStringView id)
{
    const QString t = trimText(id);
    return !t.isEmpty() && (looksLikeUlid(t) || isKindPrefixedUlid(t));
}

QString BroltEmbyLikeAdapter::normalizeImageId(QStringView id)
{
    const QString t = trimText(id);
    // Image addresses use the bare ULID, so "m" plus a ULID loses its "m"; other ids pass
    // unchanged.
    return isKindPrefixedUlid(t) ? t.mid(1) : t;
}

QString BroltEmbyLikeAdapter::broltImageKind(QStringView imageType)
{
    const QString kind = trimText(imageType).toLower();
    // Everything else, "Primary" and an empty type included, becomes "poster".
    if (kind == u"backdrop" || kind == u"thumb" || kind == u"logo" || kind == u"banner")
        return kind;
    return QStringLiteral("poster");
}

QString BroltEmbyLikeAdapter::computeVideoId(QStringView itemId, QStringView type)
{
    const QString id = trimText(itemId);
    // An id that already has its letter comes back unchanged, so applying this twice adds no
    // second letter. Ids that are not ULIDs pass through as well.
    if (id.isEmpty() || isKindPrefixedUlid(id) || !looksLikeUlid(id))
        return id;
    const QString kind = trimText(type).toLower();
    if (kind == u"episode")
        return u'e' + id;
    // A ULID of any type besides episode and movie stays bare.
    if (kind == u"movie")
        return u'm' + id;
    return id;
}

QString BroltEmbyLikeAdapter::normalizeContainer(QStringView container)
{
    QString c = trimText(container).toLower();
    // An empty container counts as "mkv"; ".MP4" becomes "mp4".
    if (c.isEmpty())
        return QStringLiteral("mkv");
    if (c.startsWith(u'.'))
        c.remove(0, 1);
    return c;
}

QString BroltEmbyLikeAdapter::urlJoin(QStringView base, QStringView tail)
{
    QString b = trimText(base);
    while (b.endsWith(u'/'))
        b.chop(1);
    QString t = trimText(tail);
    if (!t.startsWith(u'/'))
        t.prepend(u'/');
    return b + t;
}

QString BroltEmbyLikeAdapter::urlWithPrefix(QStringView base, QStringView prefix, QStringView path)
{
    const QString p = trimSlashes(prefix);
    // An empty prefix must add nothing, not even a slash, or the address would get a double one.
    QString middle = p.isEmpty() ? QString() : QString(u'/' + p);
    QString tail = trimText(path);
    if (!tail.startsWith(u'/'))
        tail.prepend(u'/');
    return urlJoin(base, QString(middle + tail));
}

QString BroltEmbyLikeAdapter::effectiveAssetBaseUrl(const ServerAuthSession &session)
{
    const QString trimmed = trimText(session.baseUrl);
    std::optional<QUrl> parsed = parseAddress(trimmed);
    if (!parsed)
        return trimmed;
    QStringList segments = pathSegments(*parsed);
    // The web client's page or folder may be part of the saved address; images live at the root.
    while (!segments.isEmpty()) {
        // Works from the end: "/emby/web/index.html" loses its last two segments here, and the
        // next loop removes "emby", which leaves the bare host. "index.html" goes only together
        // with a "web" before it.
        const qsizetype n = segments.size();
        if (n >= 2 && segments[n - 1].toLower() == u"index.html" && segments[n - 2].toLower() == u"web")
            segments.resize(n - 2);
        else if (segments[n - 1].toLower() == u"web")
            segments.removeLast();
        else
            break;
    }
    while (!segments.isEmpty() && segments.last().compare(u"emby", Qt::CaseInsensitive) == 0)
        segments.removeLast();
    // The segments are still percent-encoded. Tolerant mode keeps their escapes, whereas setPath's
    // default mode would encode each "%" again.
    parsed->setPath(segments.isEmpty() ? QString() : QString(u'/' + segments.join(u'/')), QUrl::TolerantMode);
    return writeBack(*parsed);
}

QString BroltEmbyLikeAdapter::effectiveStreamApiPrefix(const ServerAuthSession &session)
{
    QString prefix = trimSlashes(session.apiPrefix);
    if (prefix.isEmpty())
        prefix = QStringLiteral("emby");
    if (const std::optional<QUrl> parsed = parseAddress(trimText(session.baseUrl))) {
        const QStringList segments = pathSegments(*parsed);
        for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
            if (it->isEmpty())
                continue;
            if (it->compare(prefix, Qt::CaseInsensitive) == 0)
                return QString(); // the base already ends in the prefix
            break;
        }
    }
    return prefix;
}

MediaItem BroltEmbyLikeAdapter::maybeForceHasImage(MediaItem item)
{
    // The flag is only ever raised; an item that already has an image, or whose id has another
    // shape, stays as it was.
    if (!item.hasImage && looksLikeBroltItemId(item.id))
        item.hasImage = true;
    return item;
}

// ---------------------------------------------------------------- addresses

namespace {
QString sizeSuffix(int maxWidth)
{
    // A width of 300 gives "@300_"; zero or less leaves the size out.
    return maxWidth >= 1 ? QString(u'@' + QString::number(maxWidth) + u'_') : QString();
}
} // namespace

QString BroltEmbyLikeAdapter::imageUrl(const ServerAuthSession &session, const QString &itemId, int maxWidth,
                                       const QString &imageType) const
{
    // For a movie id, the type "Primary" and width 300 the tail is "img/poster/", the bare ULID,
    // then "/img.webp@300_".
    const QString tail = u"img/" + broltImageKind(imageType) + u'/' + segment(normalizeImageId(itemId))
        + u"/img.webp" + sizeSuffix(maxWidth);
    return urlJoin(effectiveAssetBaseUrl(session), tail);
}

QString BroltEmbyLikeAdapter::personImageUrl(const ServerAuthSession &session, int maxWidth,
                                             const QString &personId) const
{
    const QString tail =
        u"img/person/" + segment(normalizeImageId(personId)) + u"/img.webp" + sizeSuffix(maxWidth);
    return urlJoin(effectiveAssetBaseUrl(session), tail);
}

QString BroltEmbyLikeAdapter::buildOriginalStreamUrl(const ServerAuthSession &session, const QString &container,
                                                     const QString &videoId)
{
    const QString path = u"videos/" + segment(videoId) + u"/original." + segment(container);
    const QString joined = urlWithPrefix(session.baseUrl, effectiveStreamApiPrefix(session), path);
    const QString token = formComponent(session.token);
    const QString query = u"token=" + token + u"&api_key=" + token;
    std::optional<QUrl> parsed = parseAddress(joined);
    // An address that does not parse is still returned, joined as plain text and without the port
    // clean-up.
    if (!parsed)
        return joined + u'?' + query;
    parsed->setQuery(query, QUrl::TolerantMode);
    return writeBack(*parsed);
}

// ---------------------------------------------------------------- reads

QCoro::Task<PagedResult<MediaItem>> BroltEmbyLikeAdapter::fetchItems(ServerAuthSession session, QString itemTypes,
                                                                     int limit, FetchItemsOptions options)
{
    // The qualified name runs the base class's request; the plain name would call this method
    // again. Parameters taken by value live in the coroutine's frame, so they last while it is
    // suspended. Errors pass through to the caller.
    auto task = TavimoEmbyAdapter::fetchItems(session, itemTypes, limit, options);
    PagedResult<MediaItem> page = co_await std::move(task);
    co_return forceImages(std::move(page));
}

QCoro::Task<MediaItem> BroltEmbyLikeAdapter::fetchItemDetail(ServerAuthSession session, QString itemId)
{
    auto task = TavimoEmbyAdapter::fetchItemDetail(session, itemId);
    MediaItem item = co_await std::move(task);
    co_return maybeForceHasImage(std::move(item));
}

QCoro::Task<PagedResult<MediaItem>> BroltEmbyLikeAdapter::fetchSeasons(ServerAuthSession session, QString seriesId)
{
    auto task = TavimoEmbyAdapter::fetchSeasons(session, seriesId);
    PagedResult<MediaItem> page = co_await std::move(task);
    co_return forceImages(std::move(page));
}

QCoro::Task<PagedResult<MediaItem>> BroltEmbyLikeAdapter::fetchEpisodes(ServerAuthSession session, QString seasonId)
{
    auto task = TavimoEmbyAdapter::fetchEpisodes(session, seasonId);
    PagedResult<MediaItem> page = co_await std::move(task);
    co_return forceImages(std::move(page));
}

QCoro::Task<PagedResult<MediaItem>> BroltEmbyLikeAdapter::fetchSimilar(ServerAuthSession session, QString itemId,
                                                                       int limit)
{
    auto task = TavimoEmbyAdapter::fetchSimilar(session, itemId, limit);
    PagedResult<MediaItem> page = co_await std::move(task);
    co_return forceImages(std::move(page));
}

QCoro::Task<PlaybackInfoResult> BroltEmbyLikeAdapter::fetchPlaybackInfo(ServerAuthSession session, QString itemId,
                                                                        bool exoPlayer)
{
    std::optional<MediaItem> item;
    try {
        // The base version is enough, since only the container, type and size are used below and
        // not the image flag.
        auto detail = TavimoEmbyAdapter::fetchItemDetail(session, itemId);
        item = co_await std::move(detail);
    } catch (const ApiError &e) {
        // A rethrow from here leaves the whole method; the catch-all beside it does not see it.
        // After any other failure item stays empty, the container becomes "mkv" and a bare ULID
        // gets no kind letter.
        if (isAuthFailure(e))
            throw;
    } catch (...) {
        // The item only refines the container and the kind letter.
    }
    const QString itemContainer = normalizeContainer(item ? item->container.value_or(QString()) : QString());
    const QString videoId = computeVideoId(itemId, item ? item->type : QString());

    try {
        auto info = TavimoEmbyAdapter::fetchPlaybackInfo(session, itemId, exoPlayer);
        const PlaybackInfoResult server = co_await std::move(info);
        QJsonArray sources;
        for (const QJsonValue &value : server.mediaSources) {
            if (!value.isObject()) {
                // Entries that are not objects keep their place in the list unchanged.
                sources.append(value);
                continue;
            }
            QJsonObject source = value.toObject();
            const QJsonValue declared = source.value(QLatin1StringView("Container"));
            const QString declaredText = declared.isNull() || declared.isUndefined() ? QString() : json::textForm(declared);
            QString container = normalizeContainer(declaredText);
            if (container.isEmpty())
                container = itemContainer;
            // Replaces an address the server may have sent. The "Container" field keeps its
            // original text; only the address uses the normalized form.
            source.insert(QStringLiteral("DirectStreamUrl"), buildOriginalStreamUrl(session, container, videoId));
            sources.append(source);
        }
        co_return PlaybackInfoResult{server.playSessionId, server.id, sources};
    } catch (const ApiError &e) {
        // A refused token must not look playable; anything else means the server has no usable
        // PlaybackInfo and the stored file is streamed directly.
        if (isAuthFailure(e))
            throw;
    } catch (...) {
    }

    // Reached only when the playback request or the handling of its answer failed without an
    // authorization error. A single source is made up from the item, with an empty play session id
    // and the video id in both id places.
    QJsonObject fallback;
    fallback.insert(QStringLiteral("Id"), videoId);
    fallback.insert(QStringLiteral("Container"), itemContainer);
    // An unknown size is written as null, not 0. JSON numbers are doubles here, exact for whole
    // numbers up to 2^53.
    fallback.insert(QStringLiteral("Size"),
                    item && item->size ? QJsonValue(static_cast<double>(*item->size)) : QJsonValue(QJsonValue::Null));
    fallback.insert(QStringLiteral("DirectStreamUrl"), buildOriginalStreamUrl(session, itemContainer, videoId));
    co_return PlaybackInfoResult{QString(), videoId, QJsonArray{fallback}};
}

} // namespace tavimo
