/*
 * Fetches icon libraries over http(s) and reads them from several JSON layouts. loadAll() starts
 * one loadFromUrl() per address; that finds or creates the address's SharedResult in a
 * process-wide map, and fetchLibrary() does the request, the decoding and the parsing behind it.
 * The parsing functions keep no state and can be used alone. The map has no lock, so loads must
 * all be started from one thread.
 */
#include "image_services/server_icon_library.h"

#include "core/errors.h"
#include "core/user_failure_text.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "image_services/shared_result.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrl>

namespace tavimo {

namespace {

// The order is the priority in extractIconsRaw(), for the outer keys and for the nested ones
// alike.
constexpr QLatin1StringView arrayKeys[] = {QLatin1StringView("icons"), QLatin1StringView("data"),
                                           QLatin1StringView("list"), QLatin1StringView("items"),
                                           QLatin1StringView("result")};

HttpClient &client()
{
    static std::unique_ptr<HttpClient> c = TavimoHttpClientFactory::createClient();
    return *c;
}

// Keyed by trimmed address. A value may still be loading, or may hold a finished library or a
// failure.
QHash<QString, std::shared_ptr<SharedResult<ServerIconLibrary>>> &cachedRemote()
{
    static QHash<QString, std::shared_ptr<SharedResult<ServerIconLibrary>>> cache;
    return cache;
}

// Falls back to b only when a is missing or null; an empty string under a is kept.
QJsonValue firstNonNull(const QJsonObject &json, QLatin1StringView a, QLatin1StringView b)
{
    const QJsonValue v = json.value(a);
    return v.isNull() || v.isUndefined() ? json.value(b) : v;
}

// The body as text by its declared character set; UTF-8 for JSON, Latin-1 otherwise.
QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    QString charset;
    QString mime;
    // The first part is the media type and the rest are parameters. For "text/plain;
    // charset=\"utf-8\"" mime becomes text/plain and charset becomes utf-8, without the quotes.
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString part = QString::fromLatin1(parts[i]).trimmed();
        if (i == 0)
            mime = part.toLower();
        else if (part.startsWith(u"charset=", Qt::CaseInsensitive))
            charset = part.mid(8).remove(u'"').trimmed();
    }
    std::optional<QStringDecoder> decoder;
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.toLatin1().constData());
        // An unknown character set name leaves the decoder unset, so the default for the media
        // type applies as if none had been declared.
        if (named.isValid())
            decoder.emplace(std::move(named));
    }
    if (!decoder)
        decoder.emplace(mime == u"application/json" ? QStringDecoder::Utf8 : QStringDecoder::Latin1);
    QString text = decoder->decode(body);
    if (decoder->hasError())
        throw FormatError(QStringLiteral("Invalid text encoding in icon library response"));
    return text;
}

QCoro::Task<ServerIconLibrary> fetchLibrary(QString url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // A strict parse still accepts relative addresses, so the scheme is checked as well.
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        throw FormatError(u"Invalid icon library url: " + url);
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        throw FormatError(u"Only http/https is supported: " + url);

    HttpRequest request;
    request.url = parsed;
    request.headers = {{"Accept", "application/json,text/plain,*/*"}};
    request.timeout = ServerIconLibrary::fetchTimeout;
    HttpResponse response;
    try {
        response = co_await client().send(std::move(request), ServerIconLibrary::maxBodyBytes);
    } catch (const NetworkError &error) {
        // Only a timeout is given a message naming the address; other network failures pass on
        // unchanged.
        if (error.kind() == NetworkError::Kind::Timeout)
            throw NetworkError(u"Timeout fetching " + url, NetworkError::Kind::Timeout);
        throw;
    }
    if (!response.isSuccess())
        throw ApiError(u"HTTP " + QString::number(response.status), response.status);

    const QString text = decodeBody(response.body, response.header("content-type"));
    QJsonParseError parseError;
    // The text goes back to UTF-8, the encoding Qt's JSON reader takes, whatever character set the
    // body came in.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    QJsonValue decoded;
    if (parseError.error != QJsonParseError::NoError) {
        // Qt's document reader takes only objects and arrays; scalars are read on their own so
        // they fail with the shape message rather than as a syntax error.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &parseError);
        // A body of 42 becomes [42] and passes with one element. An empty body becomes [] and 1,2
        // becomes [1,2]; the size check refuses both.
        if (parseError.error != QJsonParseError::NoError || wrapped.array().size() != 1)
            throw FormatError(u"Invalid icon library json: " + parseError.errorString());
        decoded = wrapped.array().first();
    } else {
        decoded = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    // Shown as the library's name when the document gives none.
    const QString fallback = parsed.host().isEmpty() ? url : parsed.host();
    co_return ServerIconLibrary::parseDecoded(decoded, fallback);
}

} // namespace

ServerIconLibrary ServerIconLibrary::fromJson(const QJsonObject &json)
{
    ServerIconLibrary lib;
    lib.name = ServerIconEntry::textOf(firstNonNull(json, QLatin1StringView("name"), QLatin1StringView("title")));
    lib.description =
        ServerIconEntry::textOf(firstNonNull(json, QLatin1StringView("description"), QLatin1StringView("desc")));
    // Without an icon array the library is still returned, with an empty icon list.
    if (const auto raw = extractIconsRaw(json))
        lib.icons = parseIconsRawList(*raw);
    return lib;
}

ServerIconLibrary ServerIconLibrary::parseDecoded(const QJsonValue &decoded, const QString &fallbackName)
{
    if (decoded.isObject()) {
        ServerIconLibrary lib = fromJson(decoded.toObject());
        if (lib.name.trimmed().isEmpty())
            lib.name = fallbackName;
        return lib;
    }
    if (decoded.isArray())
        return ServerIconLibrary{fallbackName, QString(), parseIconsRawList(decoded)};
    throw FormatError(QStringLiteral("Invalid icon library json: expected an object or a list"));
}

std::optional<QJsonArray> ServerIconLibrary::extractIconsRaw(const QJsonObject &json)
{
    // An earlier key wins even when its array is nested: for {"data": {"items": [1]}, "list": [2]}
    // the result is [1], because "data" is searched inside before "list" is looked at.
    for (QLatin1StringView key : arrayKeys) {
        const QJsonValue v = json.value(key);
        if (v.isArray())
            return v.toArray();
        if (v.isObject()) {
            const QJsonObject inner = v.toObject();
            for (QLatin1StringView innerKey : arrayKeys)
                if (inner.value(innerKey).isArray())
                    return inner.value(innerKey).toArray();
        }
    }
    return std::nullopt;
}

QList<ServerIconEntry> ServerIconLibrary::parseIconsRawList(const QJsonValue &raw)
{
    // Items may be plain address strings or objects. Blank strings, objects without an address and
    // values of other types are skipped, so the result can be shorter than the array; order and
    // duplicates are kept.
    QList<ServerIconEntry> out;
    if (!raw.isArray())
        return out;
    for (const QJsonValue &item : raw.toArray()) {
        if (item.isString()) {
            const QString text = item.toString().trimmed();
            if (!text.isEmpty())
                out.append({ServerIconEntry::deriveNameFromUrl(text), text});
        } else if (item.isObject()) {
            if (auto entry = ServerIconEntry::fromJson(item.toObject()))
                out.append(*entry);
        }
    }
    return out;
}

QCoro::Task<ServerIconLibrary> ServerIconLibrary::loadFromUrl(QString url, bool refresh)
{
    const QString trimmed = url.trimmed();
    auto &cache = cachedRemote();
    // Drops only the map's reference. Callers already waiting on the earlier load hold their own
    // and still get its outcome.
    if (refresh)
        cache.remove(trimmed);
    std::shared_ptr<SharedResult<ServerIconLibrary>> load = cache.value(trimmed);
    if (!load) {
        load = SharedResult<ServerIconLibrary>::start(fetchLibrary(trimmed));
        // Stored before anything is awaited, so a second call for the address while the first is
        // running joins it instead of fetching again.
        cache.insert(trimmed, load);
    }
    co_return co_await load->get();
}

QCoro::Task<ServerIconLibraries> ServerIconLibrary::loadAll(QStringList urls, bool refresh)
{
    QStringList addresses;
    for (const QString &u : urls) {
        const QString trimmed = u.trimmed();
        if (!trimmed.isEmpty())
            addresses.append(trimmed);
    }
    // Start every load before awaiting any, so they run at the same time.
    QList<std::shared_ptr<SharedResult<ServerIconLibrary>>> loads;
    // The outer SharedResult gives each load a place to keep its failure until the loop below
    // reaches it.
    for (const QString &address : std::as_const(addresses))
        loads.append(SharedResult<ServerIconLibrary>::start(loadFromUrl(address, refresh)));
    ServerIconLibraries result;
    // Awaited in list order, so the sources match the order of the addresses whichever load ends
    // first.
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        ServerIconLibrarySource source;
        source.id = addresses[i];
        source.url = addresses[i];
        try {
            std::shared_ptr<SharedResult<ServerIconLibrary>> load = loads[i];
            source.library = co_await load->get();
        } catch (...) {
            // A failure stays with its own source, and the loop goes on to the remaining
            // addresses.
            source.error = std::current_exception();
        }
        result.sources.append(std::move(source));
    }
    co_return result;
}

QString ServerIconLibrarySource::displayName() const
{
    // A failed load has no library, so it is shown by its address.
    const QString name = library ? library->name.trimmed() : QString();
    return name.isEmpty() ? url.trimmed() : name;
}

QString ServerIconLibrarySource::errorText() const
{
    return error ? userFailureText(error) : QString();
}

} // namespace tavimo
