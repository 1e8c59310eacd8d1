/*
 * Sends match, search and comment requests to a danmaku server and turns the JSON answers into
 * result types. A request gets its address from buildUri and goes through sendSigned, which
 * chooses the credentials to attach and hands each attempt to sendOnce. Statuses other than 200
 * become an ApiError whose text is put together by errorText and hintFor. The JSON helpers accept
 * several key names and value types, since compatible servers answer in different shapes. Whether
 * the base URL names the official host decides how requests are signed and which hints are given.
 */
#include "player/danmaku/dandanplay_api_client.h"

#include "build_config.h"
#include "core/errors.h"
#include "server_api/network/http_client.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/json_fields.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace tavimo {
namespace {

constexpr QStringView matchPrefix{u"弹幕匹配失败"};
constexpr QStringView searchPrefix{u"搜索弹幕条目失败"};
constexpr QStringView commentsPrefix{u"获取弹幕失败"};

// Holds the override in a function-local static, so it applies to the whole process and to clients
// that already exist.
std::optional<QString> &relayOverride()
{
    static std::optional<QString> value;
    return value;
}

// These two statuses make sendSigned try its next variant and make hintFor consider a credentials
// hint.
bool isAuthFailure(int status)
{
    return status == 401 || status == 403;
}

// Reads the body as UTF-8, or wholly as Latin-1 when any byte is invalid: the lone byte 0xE9
// becomes "é". Latin-1 accepts every byte, so this never fails.
QString bodyText(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInvalidToNull);
    // decode returns a lazy object, and the conversion runs on assignment to a QString. hasError
    // means something only after that, so the type must not become auto.
    QString text = strict.decode(bytes);
    if (strict.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

// The trimmed body as JSON; nullopt when it is empty. Unparsable text throws FormatError.
std::optional<QJsonValue> bodyJson(const QByteArray &bytes)
{
    const QString text = bodyText(bytes).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    // The parser wants UTF-8, so a body that was read as Latin-1 is re-encoded here.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatError(error.errorString());
    if (doc.isObject())
        return QJsonValue(doc.object());
    if (doc.isArray())
        return QJsonValue(doc.array());
    // A document that is neither object nor array becomes JSON null, which requireObject rejects
    // and walkSearch passes over.
    return QJsonValue();
}

// An empty body and a top-level array are both refused with a FormatError.
QJsonObject requireObject(const QByteArray &bytes)
{
    const std::optional<QJsonValue> json = bodyJson(bytes);
    if (!json || !json->isObject())
        throw FormatError(QStringLiteral("Expected a JSON object."));
    return json->toObject();
}

// Gives numbers and strings one text form, so that callers need not care which of the two a server
// sent. Null and absent values give an empty string.
QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers are printed without an exponent, so 42.0 gives "42" while 2.5 takes the
        // general form. The bound lies just under 2^53 (about 9.007e15), up to which a double
        // holds every integer exactly.
        if (std::trunc(d) == d && std::abs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d);
    }
    case QJsonValue::Bool:
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(json::encode(value));
    default:
        return {};
    }
}

// Key order is priority order, and a blank value counts as missing: {"errorMessage": " ",
// "message": "x"} gives "x" when errorMessage is asked for first.
QString firstNonEmpty(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    for (QLatin1StringView key : keys) {
        const QString text = valueText(object.value(key)).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// A JSON number is cut towards zero, so 12.9 gives 12. Text must be a whole number: "12" is read,
// while "12.9" and "" give nullopt.
std::optional<qint64> integerValue(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    }
    bool ok = false;
    const qint64 parsed = valueText(value).trimmed().toLongLong(&ok);
    return ok ? std::optional(parsed) : std::nullopt;
}

// The first key present (and not null), read as an integer; nullopt when unreadable or absent.
std::optional<qint64> firstInteger(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    for (QLatin1StringView key : keys) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            continue;
        // The first key present settles the matter, even when it can't be read: {"episodeId": "x",
        // "id": 5} gives nullopt, not 5.
        return integerValue(value);
    }
    return std::nullopt;
}

// Finds episodes at any depth: the public API nests them under animes, compatible servers often
// answer flatter lists.
void walkSearch(const QJsonValue &node, const QString &animeHint, QList<DandanplaySearchEpisodeResult> &found)
{
    // Arrays add nothing of their own; their elements inherit the hint unchanged.
    if (node.isArray()) {
        for (const QJsonValue &element : node.toArray())
            walkSearch(element, animeHint, found);
        return;
    }
    if (!node.isObject())
        return;
    const QJsonObject object = node.toObject();
    QString anime = firstNonEmpty(object, {QLatin1StringView("animeTitle"), QLatin1StringView("animeName"),
                                           QLatin1StringView("anime"), QLatin1StringView("title")});
    // An episode entry often lacks the anime's name, so it takes the one found on an enclosing
    // object.
    if (anime.isEmpty())
        anime = animeHint.trimmed();
    const qint64 id = firstInteger(object, {QLatin1StringView("episodeId"), QLatin1StringView("id"),
                                            QLatin1StringView("episodeID")})
                          .value_or(0);
    // A missing, unreadable, zero or negative id marks a container and not an episode.
    if (id > 0) {
        found.append(DandanplaySearchEpisodeResult{
            id, anime,
            firstNonEmpty(object, {QLatin1StringView("episodeTitle"), QLatin1StringView("name"), QLatin1StringView("title")}),
            firstInteger(object, {QLatin1StringView("episode"), QLatin1StringView("episodeNumber"),
                                  QLatin1StringView("ep"), QLatin1StringView("sort")})});
    }
    // Carries the title downwards. In {"animes": [{"animeTitle": "X", "episodes": [{"episodeId":
    // 5, "episodeTitle": "E1"}]}]} the root has no title, the anime object passes on "X", and the
    // innermost object is recorded as episode 5 of "X" named "E1".
    const QString childHint = anime.isEmpty() ? animeHint : anime;
    // Children are visited even when the object itself was recorded as an episode.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->isArray() || it->isObject())
            walkSearch(*it, childHint, found);
    }
}

// For a repeated id the first occurrence fixes the place and the last one supplies the content:
// ids 5, 7, 5 give two entries, with the second version of 5 ahead of 7.
QList<DandanplaySearchEpisodeResult> dedupeById(const QList<DandanplaySearchEpisodeResult> &episodes)
{
    QList<DandanplaySearchEpisodeResult> out;
    QHash<qint64, qsizetype> position;
    for (const DandanplaySearchEpisodeResult &episode : episodes) {
        const auto it = position.constFind(episode.episodeId);
        if (it == position.cend()) {
            position.insert(episode.episodeId, out.size());
            out.append(episode);
        } else {
            out[*it] = episode;
        }
    }
    return out;
}

// Lets Qt do the escaping by writing a one-element array and cutting off its brackets: ["a\"b"]
// becomes "a\"b" with its quotes kept. The Compact format matters, because indented output would
// leave white space around the string.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Removes every slash at the end, so "/token//" becomes "/token" and "/" becomes empty.
QString stripTrailingSlashes(QString path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

// ---- module functions -------------------------------------------------------------------------

QString normalizeDanmakuApiBaseUrl(QStringView url)
{
    const QString trimmed = url.trimmed().toString();
    if (trimmed.isEmpty())
        return {};
    QUrl uri(trimmed, QUrl::StrictMode);
    // Text that is no URL with a host is returned trimmed but otherwise as typed, so the result is
    // not guaranteed to be usable; buildUri checks validity again.
    if (!uri.isValid() || uri.host().isEmpty())
        return trimmed;
    QString path = stripTrailingSlashes(uri.path(QUrl::FullyEncoded));
    // Request paths bring their own "/api/v2", so a base entered with that suffix would have it
    // twice. The 7 is the suffix's length: "/token/api/v2/" loses its slash above and becomes
    // "/token" here.
    if (path.endsWith(QLatin1StringView("/api/v2"), Qt::CaseInsensitive))
        path.chop(7);
    uri.setPath(path, QUrl::StrictMode);
    uri.setFragment(QString());
    return uri.toString(QUrl::FullyEncoded);
}

bool isOfficialDandanplayUrl(QStringView url)
{
    const QUrl uri(url.trimmed().toString(), QUrl::StrictMode);
    // Only the host is compared, and as a whole: scheme, port and path make no difference, and a
    // subdomain does not match.
    return uri.isValid() && uri.host().toLower() == officialDandanplayHost;
}

QString builtInDandanplayProxyUrl()
{
    // The override wins over the value set at build time, even when it is empty.
    if (relayOverride())
        return normalizeDanmakuApiBaseUrl(*relayOverride());
    return normalizeDanmakuApiBaseUrl(QString::fromUtf8(build::danmakuRelayUrl));
}

bool hasBuiltInDandanplayProxy()
{
    return !builtInDandanplayProxyUrl().isEmpty();
}

bool shouldUseBuiltInProxyForOfficialUrl(QStringView url)
{
    // Both conditions are needed: an official address with no relay configured is not redirected
    // to one.
    return isOfficialDandanplayUrl(url) && hasBuiltInDandanplayProxy();
}

// An empty string turns the relay off, since the normalized URL is then empty; nullopt goes back
// to the value set at build time.
void overrideBuiltInDandanplayProxyUrl(std::optional<QString> url)
{
    relayOverride() = std::move(url);
}

// ---- client -----------------------------------------------------------------------------------

DandanplayApiClient::DandanplayApiClient(QString baseUrl, DandanplayCredentials credentials)
    : m_baseUrl(std::move(baseUrl))
    , m_appId(std::move(credentials.appId))
    , m_appSecret(std::move(credentials.appSecret))
    , m_client(TavimoHttpClientFactory::createClient())
{
}

DandanplayApiClient::~DandanplayApiClient() = default;

// Later requests fail in sendOnce with an Aborted NetworkError. Closing twice does no harm.
void DandanplayApiClient::close()
{
    m_client.reset();
}

// Both parts are required, and one made up of blanks counts as missing.
bool DandanplayApiClient::hasAuth() const
{
    return !m_appId.trimmed().isEmpty() && !m_appSecret.trimmed().isEmpty();
}

// Joins the normalized base, a path starting with a slash and the query. A base path of "/token"
// and a request path of "/api/v2/match" give "/token/api/v2/match".
QUrl DandanplayApiClient::buildUri(QStringView path, const Query &query) const
{
    QUrl uri(normalizeDanmakuApiBaseUrl(m_baseUrl), QUrl::StrictMode);
    // A blank base URL ends here too, because an empty QUrl is not valid.
    if (!uri.isValid())
        throw FormatError(uri.errorString());
    const QString joined = stripTrailingSlashes(uri.path(QUrl::FullyEncoded)) + path;
    // The path was read fully encoded and is set as encoded text, so an existing %20 stays %20
    // instead of being escaped a second time.
    uri.setPath(joined, QUrl::StrictMode);
    if (!query.isEmpty()) {
        // Sorting by key makes the query independent of the order in which callers list
        // parameters. Its exact text matters because some signing variants hash it.
        Query sorted = query;
        std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList parts;
        // Key and value are escaped separately, so an "&" inside a title becomes %26 and can't
        // start a new parameter.
        for (const auto &[key, value] : sorted)
            parts.append(QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'='
                         + QString::fromLatin1(QUrl::toPercentEncoding(value)));
        uri.setQuery(parts.join(u'&'), QUrl::StrictMode);
    }
    uri.setFragment(QString());
    return uri;
}

QCoro::Task<DandanplayMatchResponse> DandanplayApiClient::match(QString fileName, std::optional<QString> fileHash,
                                                                qint64 fileSize, qint64 videoDuration, QString matchMode)
{
    const QUrl uri = buildUri(u"/api/v2/match", {});
    // Key order is part of the request as servers see it, so the body is written by hand.
    const QByteArray body = "{\"fileName\":" + jsonString(fileName)
                            + ",\"fileHash\":" + (fileHash ? jsonString(*fileHash) : QByteArray("null"))
                            + ",\"fileSize\":" + QByteArray::number(fileSize)
                            + ",\"videoDuration\":" + QByteArray::number(videoDuration)
                            + ",\"matchMode\":" + jsonString(matchMode) + "}";
    const QByteArray method = "POST";
    const HttpResponse response = co_await sendSigned(method, uri, body, true);
    // Other success codes, such as 204, are treated as failures too.
    if (response.status != 200)
        throw ApiError(errorText(matchPrefix, response, uri), response.status);
    co_return DandanplayMatchResponse::fromJson(requireObject(response.body));
}

QCoro::Task<QList<DandanplaySearchEpisodeResult>> DandanplayApiClient::searchEpisodes(QString anime,
                                                                                     std::optional<qint64> episode)
{
    const QString title = anime.trimmed();
    // A blank title gives an empty list without any request being sent.
    if (title.isEmpty())
        co_return {};
    Query query{{QStringLiteral("anime"), title}};
    // Zero and negative episode numbers are left out, which makes the search cover the whole
    // title.
    if (episode && *episode > 0)
        query.append({QStringLiteral("episode"), QString::number(*episode)});
    const QUrl uri = buildUri(u"/api/v2/search/episodes", query);
    const HttpResponse response = co_await sendSigned("GET", uri, {}, true);
    if (response.status != 200)
        throw ApiError(errorText(searchPrefix, response, uri), response.status);
    // An empty body with status 200 means no results here, whereas match and getComments throw for
    // it.
    const std::optional<QJsonValue> json = bodyJson(response.body);
    if (!json)
        co_return {};
    QList<DandanplaySearchEpisodeResult> found;
    walkSearch(*json, QString(), found);
    // walkSearch can meet the same episode in several branches of the answer.
    co_return dedupeById(found);
}

QCoro::Task<DandanplayCommentResponse> DandanplayApiClient::getComments(qint64 episodeId, bool withRelated, int chConvert)
{
    QUrl uri = buildUri(QString(QStringLiteral("/api/v2/comment/") + QString::number(episodeId)),
                        {{QStringLiteral("chConvert"), QString::number(chConvert)},
                         {QStringLiteral("from"), QStringLiteral("0")},
                         {QStringLiteral("withRelated"), withRelated ? QStringLiteral("true") : QStringLiteral("false")}});
    // Redirects are handled by hand: the signature covers the path, so a new address needs a new
    // signature, and the headers must not follow to another host.
    HttpResponse response = co_await sendSigned("GET", uri, {}, false);
    // A single 302 is followed. A second one, or one without a usable Location, reaches the status
    // check below and is reported as an error.
    if (response.status == 302) {
        const QString location = QString::fromUtf8(response.header("location")).trimmed();
        QUrl target(location, QUrl::StrictMode);
        if (!location.isEmpty() && target.isValid()) {
            // A relative Location such as "/c/5" has no scheme; it is resolved against the request
            // address and so keeps its host.
            if (target.scheme().isEmpty())
                target = uri.resolved(target);
            // Only the API's own host may see the credentials.
            if (target.host().compare(uri.host(), Qt::CaseInsensitive) == 0)
                response = co_await sendSigned("GET", target, {}, false);
            else
                response = co_await sendOnce("GET", target, {}, {}, false);
            // An error text then names the address that really answered.
            uri = target;
        }
    }
    if (response.status != 200)
        throw ApiError(errorText(commentsPrefix, response, uri), response.status);
    co_return DandanplayCommentResponse::fromJson(requireObject(response.body));
}

// Makes a single attempt; every request of this class ends up here. The credentials, if there are
// any, come in through extraHeaders.
QCoro::Task<HttpResponse> DandanplayApiClient::sendOnce(QByteArray method, QUrl uri, QByteArray body,
                                                        QList<std::pair<QByteArray, QByteArray>> extraHeaders,
                                                        bool followRedirects)
{
    // The client is null once close has run.
    if (!m_client)
        throw NetworkError(QStringLiteral("Danmaku API client is closed"), NetworkError::Kind::Aborted);
    HttpRequest request;
    request.method = method;
    request.url = uri;
    request.headers.append(std::pair<QByteArray, QByteArray>("Accept", "application/json"));
    if (method == "POST")
        request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    request.headers.append(extraHeaders);
    request.body = body;
    // The limit is for one attempt, so a call that goes through several signing variants can take
    // several times as long.
    request.timeout = attemptTimeout;
    request.followRedirects = followRedirects;
    co_return co_await m_client->send(std::move(request), maxResponseBytes);
}

QCoro::Task<HttpResponse> DandanplayApiClient::sendPlain(QByteArray method, QUrl uri, QByteArray body, bool followRedirects)
{
    co_return co_await sendOnce(method, uri, body, {}, followRedirects);
}

// Tries signing schemes in turn until one is not refused as unauthorized. The body is sent again
// with each attempt. An exception from sendOnce ends the sequence at once.
QCoro::Task<HttpResponse> DandanplayApiClient::sendSigned(QByteArray method, QUrl uri, QByteArray body, bool followRedirects)
{
    if (!hasAuth())
        co_return co_await sendPlain(method, uri, body, followRedirects);

    // Judged by the configured base URL and not by uri, which can be a redirect target.
    const bool official = isOfficialDandanplayUrl(m_baseUrl);
    QList<SigningVariant> variants;
    if (official) {
        variants = {{TimestampUnit::Seconds, SignatureEncoding::Base64, false}};
    } else {
        // Other servers may expect a different scheme, so all 2 x 2 x 2 = 8 combinations are
        // tried. The query flag changes fastest: first seconds, Base64, path only; then the same
        // with the query; last milliseconds, hex, with the query.
        for (TimestampUnit unit : {TimestampUnit::Seconds, TimestampUnit::Milliseconds})
            for (SignatureEncoding encoding : {SignatureEncoding::Base64, SignatureEncoding::Hex})
                for (bool includeQuery : {false, true})
                    variants.append({unit, encoding, includeQuery});
    }
    HttpResponse last;
    for (const SigningVariant &variant : variants) {
        QList<std::pair<QByteArray, QByteArray>> headers = signatureHeaders(uri, variant);
        last = co_await sendOnce(method, uri, body, std::move(headers), followRedirects);
        // Only 401 and 403 lead to the next variant. A 404 or 500 is returned as it is, since
        // another signature would not change it.
        if (!isAuthFailure(last.status))
            co_return last;
    }
    // After a refused signature the official host gets one more attempt, which carries the id and
    // secret as headers in place of a timestamp and signature.
    if (official) {
        QList<std::pair<QByteArray, QByteArray>> headers{{"X-AppId", m_appId.toUtf8()},
                                                         {"X-AppSecret", m_appSecret.toUtf8()}};
        HttpResponse direct = co_await sendOnce(method, uri, body, std::move(headers), followRedirects);
        if (!isAuthFailure(direct.status))
            co_return direct;
    }
    // The last signed response is returned and not the direct one, so errorText and hintFor report
    // on the signed attempt, including its x-error-message.
    co_return last;
}

// Hashes id, timestamp, path and secret, joined without separators. Id "a", time 1700000000, path
// "/api/v2/comment/5" and secret "s" give the SHA-256 of "a1700000000/api/v2/comment/5s".
QList<std::pair<QByteArray, QByteArray>> DandanplayApiClient::signatureHeaders(const QUrl &uri, SigningVariant variant) const
{
    const qint64 now = variant.unit == TimestampUnit::Seconds ? QDateTime::currentSecsSinceEpoch()
                                                              : QDateTime::currentMSecsSinceEpoch();
    // The clock is read once, because the timestamp sent in the header must be the one that was
    // hashed.
    const QString timestamp = QString::number(now);
    // Only the path is lowercased; a query added below keeps its case.
    QString signedPath = uri.path(QUrl::FullyEncoded).toLower();
    if (variant.includeQuery && uri.hasQuery())
        signedPath += u'?' + uri.query(QUrl::FullyEncoded);
    const QString material = m_appId + timestamp + signedPath + m_appSecret;
    const QByteArray digest = QCryptographicHash::hash(material.toUtf8(), QCryptographicHash::Sha256);
    // The 32-byte digest becomes 44 characters in Base64 or 64 in hex.
    const QByteArray signature = variant.encoding == SignatureEncoding::Base64 ? digest.toBase64() : digest.toHex();
    return {{"X-AppId", m_appId.toUtf8()}, {"X-Timestamp", timestamp.toUtf8()}, {"X-Signature", signature}};
}

// Builds "prefix (HTTP 404): details [host/path]" and adds a hint where one fits. Parts that turn
// out empty are left out together with their punctuation.
QString DandanplayApiClient::errorText(QStringView prefix, const HttpResponse &response, const QUrl &uri) const
{
    QString text = prefix + QStringLiteral(" (HTTP ") + QString::number(response.status) + u')';

    // The details come from the first source that has any: this header, then a message field of a
    // JSON body, then the raw body text.
    QString details = QString::fromUtf8(response.header("x-error-message")).trimmed();
    if (details.isEmpty()) {
        std::optional<QJsonValue> json;
        // An error body is often not JSON at all, an HTML page for instance. The parse error is
        // dropped so that the HTTP failure is still the one reported.
        try {
            json = bodyJson(response.body);
        } catch (const FormatError &) {
        }
        if (json && json->isObject())
            details = firstNonEmpty(json->toObject(), {QLatin1StringView("errorMessage"), QLatin1StringView("message"),
                                                       QLatin1StringView("error"), QLatin1StringView("msg"),
                                                       QLatin1StringView("detail")});
        if (details.isEmpty()) {
            const QString body = bodyText(response.body).trimmed();
            // The ellipsis comes on top of the limit, so a shortened text is one character longer
            // than detailsLimit.
            details = body.size() <= detailsLimit ? body : QString(body.left(detailsLimit) + u'…');
        }
    }
    if (!details.isEmpty())
        text += QStringLiteral(": ") + details;

    // Only host and path are shown; the query is left out.
    const QString path = uri.path(QUrl::FullyEncoded);
    const QString place = (uri.host().isEmpty() ? path : QString(uri.host() + path)).trimmed();
    if (!place.isEmpty())
        text += QStringLiteral(" [") + place + u']';

    return text + hintFor(response);
}

// The checks run from the most specific cause to the most general, and the first match wins. An
// empty result means there is no advice to add.
QString DandanplayApiClient::hintFor(const HttpResponse &response) const
{
    const bool official = isOfficialDandanplayUrl(m_baseUrl);
    if (isAuthFailure(response.status)) {
        // Without credentials nothing was signed, so the advice is about the relay; which text is
        // used depends on whether one is configured.
        if (official && !hasAuth()) {
            return hasBuiltInDandanplayProxy()
                       ? QStringLiteral(" 提示：官方API已强制鉴权，请检查内置弹弹代理是否可用，或改用自建danmu_api。")
                       : QStringLiteral(" 提示：官方API已强制鉴权，请使用后端代理（如设置TAVIMO_DANDANPLAY_PROXY_URL）或改用自建danmu_api。");
        }
        // Applies to any server that sends this header, because the signature contains the local
        // clock's time.
        if (response.header("x-error-message") == "Invalid Timestamp")
            return QStringLiteral(" 提示：请检查系统时间是否准确。");
        if (!official) {
            const QUrl base(m_baseUrl.trimmed(), QUrl::StrictMode);
            const QString basePath = base.path();
            if (!base.isValid() || basePath.isEmpty() || basePath == u"/")
                return QStringLiteral(" 提示：如果你使用的是danmu_api，请确认URL是否包含token路径段（如/40917236）。");
        }
        return {};
    }
    // Here the hint comes even when the base URL has a path, since a wrong segment can also end in
    // a 404.
    if (response.status == 404 && !official)
        return QStringLiteral(" 提示：如果你使用的是danmu_api，baseUrl可能需要包含token路径段（如/40917236）。");
    return {};
}

} // namespace tavimo
