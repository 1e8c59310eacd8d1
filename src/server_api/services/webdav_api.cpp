/*
 * Talks to a WebDAV server with PROPFIND requests and turns its multistatus answers into sorted
 * directory entries. Listing a folder and checking the root share one path down: choose the
 * address forms to try, check the status, answer a login challenge once, then send and follow
 * redirects by hand. Answers come back up as parsed XML, from which each response element becomes
 * an entry or is dropped. The authentication state is shared by all requests of an object, so a
 * challenge answered once also shapes the headers of later requests. Failures travel as
 * exceptions, and the two public operations log them before passing them on.
 */
#include "server_api/services/webdav_api.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/sort_by_key.h"
#include "core/trim_text.h"
#include "core/user_failure_text.h"
#include "server_api/network/reply_body_reader.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/webdav_api_exception.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace tavimo {

using namespace std::chrono_literals;

namespace {

inline constexpr QStringView webdavLogCategory = u"webdav";

// The XML declaration, a line feed and <d:propfind> holding one empty <d:allprop>, no other blanks.
const QByteArray propfindBody = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind xmlns:d=\"DAV:\"><d:allprop/></d:propfind>");

QString addressText(const QUrl &url)
{
    // The encoded form serves both error texts and the comparison of candidate addresses in
    // propfind, so it must stay unambiguous.
    return url.toString(QUrl::FullyEncoded);
}

int schemeDefaultPort(const QString &scheme)
{
    return scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    const QString schemeA = a.scheme().toLower();
    const QString schemeB = b.scheme().toLower();
    return schemeA == schemeB && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(schemeDefaultPort(schemeA)) == b.port(schemeDefaultPort(schemeB));
}

// Expects a path that is already percent-encoded; tolerant parsing keeps its escapes, where
// decoded mode would turn "%20" into "%2520".
QUrl withPath(QUrl url, const QString &encodedPath)
{
    url.setPath(encodedPath, QUrl::TolerantMode);
    return url;
}

QUrl ensureNonEmptyPath(const QUrl &url)
{
    return url.path().isEmpty() ? withPath(url, QStringLiteral("/")) : url;
}

// The closing slash matters when relative hrefs are resolved: "a.mkv" against /dav/films gives
// /dav/a.mkv, but against /dav/films/ it gives /dav/films/a.mkv.
QUrl ensureDirUri(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        return withPath(url, QStringLiteral("/"));
    if (path != u"/" && !path.endsWith(u'/'))
        return withPath(url, path + u'/');
    return url;
}

// Gives the other spelling of a folder address: /dav becomes /dav/, and /dav/ or /dav// becomes
// /dav. The root has no other spelling and comes back as "/", which lets propfind see that there
// is no second address to try.
QUrl toggleTrailingSlash(const QUrl &url)
{
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty() || path == u"/")
        return withPath(url, QStringLiteral("/"));
    if (path.endsWith(u'/')) {
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        return withPath(url, path);
    }
    return withPath(url, path + u'/');
}

// Percent-decoding that refuses malformed escapes and invalid UTF-8.
std::optional<QString> decodeComponent(QStringView encoded)
{
    const QByteArray in = encoded.toUtf8();
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            bytes.append(in[i]);
            continue;
        }
        // Both digits must exist and be hexadecimal before fromHex runs, since it skips invalid
        // characters and could leave nothing for at(0) to read.
        if (i + 2 >= in.size() || !isxdigit(uchar(in[i + 1])) || !isxdigit(uchar(in[i + 2])))
            return std::nullopt;
        bytes.append(char(QByteArray::fromHex(in.mid(i + 1, 2)).at(0)));
        i += 2;
    }
    // Bytes are decoded only once all are collected, because one character may span several
    // escapes, as in "%C3%A9". The stateless flag makes a sequence cut off at the end an error
    // instead of being held back for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

// Brings the spellings of one path together: "/dav/My%20Films/" and "/dav/My Films" both become
// "/dav/My Films". A path that cannot be decoded is compared in its raw form.
QString normalizePathForCompare(const QString &encodedPath)
{
    QString path = encodedPath.isEmpty() ? QStringLiteral("/") : encodedPath;
    if (path != u"/") {
        while (path.endsWith(u'/'))
            path.chop(1);
    }
    return decodeComponent(path).value_or(path);
}

using Name = WebDavMultistatus::Name;

// An absent child gives nullopt and an empty one gives an empty string, so callers can tell them
// apart.
std::optional<QString> davChildText(const WebDavMultistatus &answer, qsizetype parent, Name name)
{
    const qsizetype e = answer.child(parent, name);
    if (e < 0)
        return std::nullopt;
    return trimText(answer.text(e));
}

// The prop of the first propstat whose status says 200, else of the first propstat.
qsizetype pickOkProp(const WebDavMultistatus &answer, qsizetype response)
{
    // Servers may split properties into one propstat per status, so a 404 block listing absent
    // properties can come before the useful one. The result is -1 when there is no propstat or the
    // chosen one has no prop.
    qsizetype first = -1;
    for (qsizetype e = answer.child(response, Name::Propstat); e >= 0; e = answer.nextSibling(e, Name::Propstat)) {
        if (first < 0)
            first = e;
        const qsizetype status = answer.child(e, Name::Status);
        if (status >= 0 && answer.text(status).contains(u" 200"))
            return answer.child(e, Name::Prop);
    }
    return first < 0 ? -1 : answer.child(first, Name::Prop);
}

int monthFromName(QStringView name)
{
    static const QStringList months{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                    QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    // An unknown name gives index -1 and so month 0, which the date check in parseHttpDate
    // rejects.
    return int(months.indexOf(name.toString())) + 1;
}

// The RFC 1123, RFC 850 and asctime forms of an HTTP date; invalid when none fits.
QDateTime parseHttpDate(const QString &text)
{
    static const QRegularExpression rfc1123(
        QStringLiteral("^[A-Za-z]{3}, (\\d{1,2}) ([A-Za-z]{3}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    static const QRegularExpression rfc850(
        QStringLiteral("^[A-Za-z]+, (\\d{1,2})-([A-Za-z]{3})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    static const QRegularExpression asctime(
        QStringLiteral("^[A-Za-z]{3} ([A-Za-z]{3}) +(\\d{1,2}) (\\d{2}):(\\d{2}):(\\d{2}) (\\d{4})$"));

    int day = 0, month = 0, year = 0, h = 0, m = 0, s = 0;
    if (auto match = rfc1123.match(text); match.hasMatch()) {
        day = match.captured(1).toInt();
        month = monthFromName(match.capturedView(2));
        year = match.captured(3).toInt();
        h = match.captured(4).toInt(), m = match.captured(5).toInt(), s = match.captured(6).toInt();
    } else if (match = rfc850.match(text); match.hasMatch()) {
        day = match.captured(1).toInt();
        month = monthFromName(match.capturedView(2));
        year = match.captured(3).toInt();
        // Two-digit years pivot at 70: "69" becomes 2069 and "70" becomes 1970.
        year += year < 70 ? 2000 : 1900;
        h = match.captured(4).toInt(), m = match.captured(5).toInt(), s = match.captured(6).toInt();
    } else if (match = asctime.match(text); match.hasMatch()) {
        month = monthFromName(match.capturedView(1));
        day = match.captured(2).toInt();
        h = match.captured(3).toInt(), m = match.captured(4).toInt(), s = match.captured(5).toInt();
        year = match.captured(6).toInt();
    } else {
        return {};
    }
    const QDate date(year, month, day);
    const QTime time(h, m, s);
    // The patterns check only the shape, so "31 Feb" or a seconds value of 60 gets this far and is
    // refused here.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

QString nameFromAddress(const QUrl &address, bool isDir)
{
    // Servers name collections with a trailing slash, so the name is the last non-empty segment;
    // otherwise every folder without a display name would read "Folder".
    const QStringList segments = address.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    if (!segments.isEmpty()) {
        const QString last = segments.last();
        // The segment is split off before decoding, so an escaped slash "%2F" stays part of the
        // name. With a malformed escape the raw segment is shown instead.
        const QString name = trimText(decodeComponent(last).value_or(last));
        if (!name.isEmpty())
            return name;
    }
    return isDir ? QStringLiteral("Folder") : QStringLiteral("File");
}

// A full address is kept as it stands, even on another host. Other forms, such as "/dav/a.mkv" or
// "a.mkv", take what they lack from the folder, which must therefore end in a slash.
std::optional<QUrl> resolveHref(const QString &href, const QUrl &folder)
{
    const QUrl parsed(href);
    if (!parsed.isValid())
        return std::nullopt;
    if (!parsed.scheme().isEmpty() && !parsed.host().isEmpty())
        return parsed;
    const QUrl resolved = folder.resolved(parsed);
    if (!resolved.isValid())
        return std::nullopt;
    return resolved;
}

// Gives nullopt for a response without a usable href and for the folder itself, which a depth 1
// answer lists beside its children. Missing or unreadable properties do not drop an entry; those
// fields just keep their initial values.
std::optional<WebDavEntry> entryFromResponse(const WebDavMultistatus &answer, qsizetype response, const QUrl &folder,
                                             const QString &ownPath)
{
    const std::optional<QString> href = davChildText(answer, response, Name::Href);
    if (!href || href->isEmpty())
        return std::nullopt;
    const std::optional<QUrl> address = resolveHref(*href, folder);
    // Both sides went through normalizePathForCompare, so the folder is recognised whether or not
    // the server writes its href with a closing slash or with different escapes.
    if (!address || normalizePathForCompare(address->path(QUrl::FullyEncoded)) == ownPath)
        return std::nullopt;

    WebDavEntry entry;
    entry.uri = *address;
    QString displayName;
    if (const qsizetype prop = pickOkProp(answer, response); prop >= 0) {
        displayName = davChildText(answer, prop, Name::DisplayName).value_or(QString());
        const qsizetype type = answer.child(prop, Name::ResourceType);
        entry.isDir = type >= 0 && answer.child(type, Name::Collection) >= 0;
        if (const auto size = davChildText(answer, prop, Name::ContentLength)) {
            bool ok = false;
            const qint64 value = size->toLongLong(&ok, 10);
            if (ok)
                entry.size = value;
        }
        if (const auto modified = davChildText(answer, prop, Name::LastModified)) {
            const QDateTime date = parseHttpDate(*modified);
            if (date.isValid())
                entry.modified = date.toLocalTime();
        }
        if (const auto type = davChildText(answer, prop, Name::ContentType); type && !type->isEmpty())
            entry.contentType = *type;
    }
    // Decided last because the fallback name depends on isDir, which is known only after the
    // properties are read.
    entry.name = displayName.isEmpty() ? nameFromAddress(*address, entry.isDir) : displayName;
    return entry;
}

} // namespace

QUrl WebDavApi::normalizeBaseUri(QStringView text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        throw FormatError(QStringLiteral("Empty WebDAV url"));
    QUrl url(trimmed);
    // Text without a scheme can still parse: "nas.local:8080" reads as scheme "nas.local" with no
    // host. The missing host is what triggers the second attempt with https.
    if (!url.isValid() || url.host().isEmpty())
        url = QUrl(u"https://" + trimmed);
    if (!url.isValid() || url.host().isEmpty())
        throw FormatError(u"Invalid WebDAV url: " + text.toString());
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        throw FormatError(u"Unsupported scheme: " + scheme);
    url.setScheme(scheme);
    if (url.port() == schemeDefaultPort(scheme))
        url.setPort(-1);
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// The password comes before the username here, while m_auth takes them the other way round; both
// are strings, so a swap would compile. The address is stored as given, without normalizeBaseUri.
WebDavApi::WebDavApi(QUrl baseUri, QString password, QString username)
    : m_baseUri(std::move(baseUri)),
      m_client(TavimoHttpClientFactory::createHttpClient()),
      m_auth(std::move(username), std::move(password))
{
}

WebDavApi::~WebDavApi() = default;

QString WebDavApi::authorizationFor(const QUrl &uri)
{
    // Credentials (and Digest nonce counts) are spent only on the configured server's origin.
    if (!isSameOrigin(uri, m_baseUri))
        return QString();
    // An empty result means "send no authorization header", which is how sendOnce reads it.
    return m_auth.buildAuthorizationHeader("PROPFIND", uri).value_or(QString());
}

// Sends one PROPFIND and follows its redirects, repeating the method, body and headers on each
// hop. The timeout starts afresh for every hop. Any final status is returned, 401 included;
// judging it is left to the callers.
QCoro::Task<WebDavApi::RawResponse> WebDavApi::sendOnce(QUrl uri, QString authorization, QByteArray body,
                                                        HttpHeaders headers, std::chrono::milliseconds timeout)
{
    QUrl target = uri;
    for (int redirects = 0;; ++redirects) {
        HttpRequest request;
        request.method = "PROPFIND";
        request.url = target;
        // Redirects are handled in this loop so that the origin check below runs again for each
        // new target.
        request.followRedirects = false;
        request.headers = headers;
        // A redirect to another origin must not carry the user's credentials.
        if (!authorization.isEmpty() && isSameOrigin(target, m_baseUri))
            request.headers.append({QByteArray("authorization"), authorization.toUtf8()});
        request.headers.append({QByteArray("accept"), QByteArray("*/*")});
        request.body = body;
        request.readBufferBytes = bodyReadBufferBytes;

        auto starting = m_client->start(std::move(request));
        ReplyPtr reply = co_await std::move(starting);
        QNetworkReply *r = reply.get();

        // The limit covers opening and waiting for the head; the body may take its time.
        if (!co_await waitForReplyHead(r, timeout))
            throw NetworkError(u"Timeout: " + addressText(uri), NetworkError::Kind::Timeout);
        // A longer body is cut at the cap and the rest cancelled; the cut body goes on to the parse.
        BoundedBody received = co_await readBoundedBody(r, maxBodyBytes, OverCap::Truncate);
        // Cutting the body cancels the transfer, and that cancellation must not be reported as a
        // transport failure.
        if (!received.overCap)
            HttpClient::throwIfTransportError(r);
        const HttpResponse head = HttpClient::responseHead(r);

        const bool redirect = head.status == 301 || head.status == 302 || head.status == 303
            || head.status == 307 || head.status == 308;
        const QByteArray location = head.header("location");
        if (redirect && !location.isEmpty()) {
            // The count starts at 0, so maxRedirects hops are followed and the next one throws. A
            // redirect status without a Location is returned as an ordinary response.
            if (redirects >= maxRedirects)
                throw WebDavApiException(u"Too many redirects: " + addressText(uri), head.status);
            target = target.resolved(QUrl::fromEncoded(location));
            continue;
        }
        // The address that finally answered goes along, because send must know whose challenge it
        // is looking at.
        co_return RawResponse{head.status, head.headers, std::move(received.bytes), target};
    }
}

// Sends with whatever credentials m_auth can offer already, and after a 401 learns from the
// challenge and tries once more. The second response is final whatever its status, so wrong
// credentials cannot cause a loop.
QCoro::Task<WebDavApi::RawResponse> WebDavApi::send(QUrl uri, QByteArray body, HttpHeaders headers,
                                                    std::chrono::milliseconds timeout)
{
    const QString first = authorizationFor(uri);
    auto firstTask = sendOnce(uri, first, body, headers, timeout);
    RawResponse response = co_await std::move(firstTask);
    // A challenge from another origin is not ours to answer.
    if (response.status != 401 || !isSameOrigin(response.url, m_baseUri))
        co_return response;
    // A server may offer several schemes in separate header lines, so all of them are collected
    // before m_auth sees them.
    QList<QByteArray> challenges;
    for (const auto &[name, value] : response.headers) {
        if (name.compare("www-authenticate", Qt::CaseInsensitive) == 0)
            challenges.append(value);
    }
    if (!m_auth.updateFromChallenges(challenges))
        co_return response;
    // The header is built again because updateFromChallenges has just changed what m_auth
    // produces.
    const QString retry = authorizationFor(uri);
    auto retryTask = sendOnce(uri, retry, body, headers, timeout);
    co_return co_await std::move(retryTask);
}

QCoro::Task<WebDavMultistatus> WebDavApi::propfindOnce(QUrl uri, int depth, std::chrono::milliseconds timeout)
{
    // Depth 0 asks about the address itself, and depth 1 adds its direct children.
    const HttpHeaders headers{{"Depth", QByteArray::number(depth)},
                              {"content-type", "application/xml; charset=utf-8"}};
    auto sending = send(uri, propfindBody, headers, timeout);
    const RawResponse response = co_await std::move(sending);
    if (response.status != 207 && response.status != 200)
        throw WebDavApiException(u"PROPFIND failed (" + QString::number(response.status) + u"): " + addressText(uri),
                                 response.status);
    co_return WebDavMultistatus::parse(response.body);
}

// Tries the address as given, then with its closing slash toggled, since some servers answer only
// one form. Any failure moves on to the second form, a timeout included, so the wait can double.
// The first success ends the loop.
QCoro::Task<WebDavMultistatus> WebDavApi::propfind(QUrl uri, int depth, std::chrono::milliseconds timeout)
{
    const QUrl address = ensureNonEmptyPath(uri);
    QList<QUrl> candidates{address};
    const QUrl toggled = toggleTrailingSlash(address);
    if (addressText(toggled) != addressText(address))
        candidates.append(toggled);

    QStringList addresses;
    QList<std::exception_ptr> errors;
    for (const QUrl &candidate : candidates) {
        try {
            auto attempt = propfindOnce(candidate, depth, timeout);
            co_return co_await std::move(attempt);
        } catch (...) {
            addresses.append(addressText(candidate));
            errors.append(std::current_exception());
        }
    }
    // The root has only one candidate, and its failure keeps its own exception type. There is at
    // least one candidate, so the list is not empty here.
    if (errors.size() == 1)
        std::rethrow_exception(errors.first());
    // Each address's failure stays whole inside the text, so that the interface can word it.
    FailurePieces pieces{{u"PROPFIND failed for " + addresses.join(u" / ") + u": ", {}}};
    for (qsizetype i = 0; i < errors.size(); ++i) {
        if (i > 0)
            pieces.append({u" | "_qs, {}});
        pieces.append({{}, errors[i]});
    }
    throw WithFramedFailures<WebDavApiException>(std::move(pieces));
}

// Requests the address as given but resolves hrefs against the form with a closing slash. An empty
// folder gives an empty list; a failed request throws.
QCoro::Task<QList<WebDavEntry>> WebDavApi::listDirectory(QUrl dirUri)
{
    const QUrl requestUri = ensureNonEmptyPath(dirUri);
    const QUrl folder = ensureDirUri(requestUri);
    WebDavMultistatus answer;
    try {
        auto listing = propfind(requestUri, 1, listTimeout);
        answer = co_await std::move(listing);
    } catch (...) {
        const QString error = failureText();
        AppDiagnosticsLogger::instance().warn(webdavLogCategory, u"WebDAV listing failed",
                                              {{QStringLiteral("uri"), AppDiagnosticsLogger::summarizeUrl(addressText(requestUri))},
                                               {QStringLiteral("error"), error}});
        throw;
    }

    const QString ownPath = normalizePathForCompare(folder.path(QUrl::FullyEncoded));
    QList<WebDavEntry> entries;
    for (qsizetype e = 0; e < answer.size(); ++e) {
        if (answer.name(e) != Name::Response)
            continue;
        if (auto entry = entryFromResponse(answer, e, folder, ownPath))
            entries.append(std::move(*entry));
    }
    // False sorts before true, so negating isDir puts folders ahead of files; names within each
    // group compare without regard to case.
    sortByKey(entries, [](const WebDavEntry &e) { return std::pair(!e.isDir, e.name.toLower()); });
    co_return entries;
}

// Succeeds by returning: the root is queried at depth 0 and the answer is discarded, so only an
// exception signals a problem.
QCoro::Task<> WebDavApi::validateRoot()
{
    try {
        auto check = propfind(m_baseUri, 0, validateTimeout);
        co_await std::move(check);
    } catch (...) {
        const QString error = failureText();
        AppDiagnosticsLogger::instance().warn(webdavLogCategory, u"WebDAV root check failed",
                                              {{QStringLiteral("uri"), AppDiagnosticsLogger::summarizeUrl(addressText(m_baseUri))},
                                               {QStringLiteral("error"), error}});
        throw;
    }
}

} // namespace tavimo
