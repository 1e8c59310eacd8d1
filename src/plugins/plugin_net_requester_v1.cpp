/*
 * Carries out a plugin's net.request call: prepare turns the script's JSON arguments into a
 * checked request, then request loops over the hops, resolving the host, getting a response head
 * through reachHead, and either following a redirect or reading the body into the JSON answer.
 * Refusals are thrown through failRequest, transport failures through
 * HttpClient::throwIfTransportError. One clock, started in request, runs across all hops and
 * addresses. The object may be closed or deleted while a coroutine is suspended, so request and
 * reachHead test the guarded self pointer, then m_closed, after each co_await.
 */
#include "plugins/plugin_net_requester_v1.h"

#include "plugins/plugin_remote_uri.h"
#include "plugins/plugin_runtime_exception.h"
#include "core/credential_headers.h"
#include "core/errors.h"
#include "core/url_origin.h"
#include "server_api/network/http_client.h"
#include "server_api/network/reply_body_reader.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringDecoder>
#include <QTimer>

#include <climits>
#include <optional>
#include <cmath>

namespace tavimo {

namespace {

[[noreturn]] void failRequest(const QString &message)
{
    throw PluginRuntimeException(message);
}

// Brings hosts to one spelling so that they can be compared as text: "[::1]" becomes "::1" and "
// LocalHost." becomes "localhost".
QString normalizedHost(const QString &host)
{
    QString h = host.trimmed().toLower();
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    // A trailing dot names the same host, so leaving it would let "localhost." miss the comparison
    // with "localhost".
    while (h.endsWith(u'.'))
        h.chop(1);
    return h;
}

bool internalIpv4(quint32 address)
{
    static const std::pair<quint32, int> ranges[] = {
        {0x00000000u, 8},  // "this" network
        {0x0A000000u, 8},  // private
        {0x64400000u, 10}, // shared address space
        {0x7F000000u, 8},  // loopback
        {0xA9FE0000u, 16}, // link-local
        {0xAC100000u, 12}, // private
        {0xC0000000u, 24}, // protocol assignments
        {0xC0A80000u, 16}, // private
        {0xC6120000u, 15}, // benchmarking
        {0xE0000000u, 3},  // multicast, reserved, broadcast
    };
    for (const auto &[network, bits] : ranges) {
        const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
        if ((address & mask) == network)
            return true;
    }
    return false;
}

// Does not expand wildcards: a pattern such as "*.example.org" matches only its own literal text
// here. That is what keeps a wildcard from opening an internal host.
bool namedExactly(const QStringList &domains, const QString &host)
{
    const QString h = normalizedHost(host);
    const QHostAddress address(h);
    for (const QString &domain : domains) {
        const QString pattern = normalizedHost(domain);
        if (pattern == h)
            return true;
        // Compared as addresses too, so "0:0:0:0:0:0:0:1" in the manifest matches "::1". Strict
        // conversion keeps an IPv4 address and its IPv6-mapped form apart.
        const QHostAddress named(pattern);
        if (!address.isNull() && !named.isNull() && named.isEqual(address, QHostAddress::StrictConversion))
            return true;
    }
    return false;
}

// QJsonDocument holds only an array or object at the top, so the value is wrapped in an array and
// the two brackets are cut off again: true is written as "[true]" and returned as "true".
QString jsonText(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Other 3xx statuses, such as 304, are not followed and reach the script as ordinary answers.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens when the result is stored in the QString, so hasError means something
    // only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        failRequest(QStringLiteral("net.request 响应不是合法的 UTF-8 文本"));
    return text;
}

QJsonValue parseJson(const QByteArray &bytes)
{
    const QString text = decodeUtf8(bytes);
    // The document reader takes only arrays and objects at the top: wrap, then unwrap exactly one.
    QJsonParseError error;
    const QByteArray wrapped = "[" + text.toUtf8() + "\n]";
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError)
        failRequest(u"net.request 响应不是合法的 JSON：" + error.errorString());
    const QJsonArray array = document.array();
    // Text such as "1,2" is valid once wrapped but yields two elements, and an empty body yields
    // none; neither is a single JSON value.
    if (array.size() != 1)
        failRequest(QStringLiteral("net.request 响应不是合法的 JSON：illegal value"));
    return array.first();
}

QJsonObject headersObject(QNetworkReply *reply)
{
    // Names are folded to lower case and repeated ones joined, so the pairs "Vary: A" and "vary:
    // B" become "vary": "A,B". Latin-1 maps each byte to one character, so no header byte can fail
    // to decode.
    QMap<QString, QStringList> grouped;
    for (const auto &[name, value] : reply->rawHeaderPairs())
        grouped[QString::fromLatin1(name).toLower()].append(QString::fromLatin1(value));
    QJsonObject out;
    for (auto it = grouped.cbegin(); it != grouped.cend(); ++it)
        out.insert(it.key(), it.value().join(u','));
    return out;
}

void removeHeader(HttpHeaders &headers, QByteArrayView name)
{
    headers.removeIf([&](const auto &pair) { return pair.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// Declared ahead for checkedAddresses; pluginHostIsInternalV1 uses the same test, so literal and
// resolved addresses are judged alike.
bool addressIsInternal(const QHostAddress &address);

// The addresses to connect to for this host: none for a literal address (it is used as it is);
// a name's resolved addresses, each judged as a literal one would be. Throws the refusal.
QCoro::Task<std::optional<QList<QHostAddress>>> checkedAddresses(const PluginHostResolverV1 &resolver,
                                                                  const QStringList &domains, QString host)
{
    const QString h = normalizedHost(host);
    // A literal has already passed checkPluginRequestHostV1, in prepare or at the redirect. A
    // failed lookup throws below, so an empty list in reachHead can only stand for a literal.
    if (!QHostAddress(h).isNull())
        co_return std::nullopt;
    // The resolver reference points into the requester's m_limits, so it is used only before the
    // suspension, during which the requester may be destroyed. The domains belong to the frame of
    // request, which is waiting for this task.
    QCoro::Task<QList<QHostAddress>> resolving = resolver ? resolver(h) : resolvePluginHostV1(h);
    const QList<QHostAddress> addresses = co_await std::move(resolving);
    if (addresses.isEmpty())
        failRequest(u"net.request 无法解析域名：" + host);
    // A name that is internal by itself ("localhost") was already named exactly by the manifest.
    const bool nameAllowsInternal = pluginHostIsInternalV1(h) && namedExactly(domains, h);
    for (const QHostAddress &address : addresses) {
        if (addressIsInternal(address) && !nameAllowsInternal && !namedExactly(domains, address.toString()))
            failRequest(u"net.request 不允许访问本机或内网地址：" + host);
    }
    co_return addresses;
}

// Marks kept as dynamic properties on the reply, so the lambdas that set them need no access to
// the requester and each attempt starts unmarked.
constexpr const char *connectShareProperty = "tavimoConnectShareSpent";
constexpr const char *requestSentProperty = "tavimoRequestSent";

// Gives an address that is not the name's last a share of the time left to get its request out;
// past it the attempt is aborted and marked, so that an address that swallows connections (a
// route that drops them) leaves time for the next one.
void armConnectShare(QNetworkReply *reply, std::chrono::milliseconds share)
{
    // A child of the reply, so the timer goes when the reply is deleted.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        // Set before the abort, because aborting can emit finished at once and wake code that
        // reads the mark.
        reply->setProperty(connectShareProperty, true);
        reply->abort();
    });
    // The share covers only getting the request out. From then on the overall limit in reachHead
    // applies alone, so a slow server is not mistaken for a dead address.
    QObject::connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start(share);
}

// Whether an attempt failed before its request reached a server, so that the next address may
// be asked instead without repeating anything a server could have acted on.
bool failedToConnect(QNetworkReply *reply)
{
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        || reply->property(requestSentProperty).toBool())
        return false;
    // Must come before the switch: an attempt aborted by its share reports OperationCanceledError,
    // which is not in the list below.
    if (reply->property(connectShareProperty).toBool())
        return true;
    // Errors outside this list, a failed TLS handshake for example, are final even if addresses
    // remain.
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

} // namespace

QCoro::Task<QList<QHostAddress>> resolvePluginHostV1(QString host)
{
    // Adapts the callback of QHostInfo to co_await: suspending starts the lookup, the callback
    // stores the result and resumes, and await_resume hands it over. The callback keeps a pointer
    // to this object, so the suspended frame holding it must live until the result arrives.
    struct Lookup
    {
        QString host;
        QHostInfo info;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            QHostInfo::lookupHost(host, QCoreApplication::instance(), [this, handle](const QHostInfo &result) {
                info = result;
                handle.resume();
            });
        }
        QHostInfo await_resume() const { return info; }
    };
    // A named awaiter: GCC 12 destroys a temporary one of a co_await expression twice.
    Lookup lookup{host, QHostInfo()};
    const QHostInfo info = co_await lookup;
    // A failed lookup is returned as an empty list, which checkedAddresses turns into its refusal.
    co_return info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
}

bool pluginHostIsInternalV1(const QString &host)
{
    const QString h = normalizedHost(host);
    if (h == u"localhost" || h.endsWith(u".localhost"))
        return true;
    QHostAddress address;
    // Any other name is reported as not internal, without a lookup; checkedAddresses judges its
    // addresses once they are resolved.
    if (!address.setAddress(h))
        return false;
    return addressIsInternal(address);
}

namespace {
bool addressIsInternal(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return internalIpv4(v4);
    if (address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast()
        || address.isMulticast())
        return true;
    return address.isEqual(QHostAddress::AnyIPv6);
}
} // namespace

void checkPluginRequestHostV1(const QStringList &domains, const QString &host)
{
    // Tested first, so an internal host outside the domains is reported as not whitelisted rather
    // than as internal.
    if (!pluginDomainAllowedV1(domains, host))
        failRequest(u"net.request 域名不在白名单：" + host);
    if (pluginHostIsInternalV1(host) && !namedExactly(domains, host))
        failRequest(u"net.request 不允许访问本机或内网地址：" + host);
}

// The request as it stands for the current hop: redirects rewrite method, headers and body in
// place, while url stays the one the script gave.
struct PluginNetRequesterV1::Prepared
{
    QUrl url;
    QByteArray method;
    HttpHeaders headers;
    std::chrono::milliseconds timeout{0};
    QString responseType;
    QByteArray body;
};

PluginNetRequesterV1::PluginNetRequesterV1(PluginNetRequestLimitsV1 limits, QObject *parent)
    : QObject(parent), m_limits(limits)
{
    // The platform's plain client: no proxy, the library's own user agent, certificates verified.
    TavimoHttpClientConfig config;
    config.userAgent.clear();
    config.allowBadCertificates = false;
    config.proxyResolver = [](const QUrl &) { return QStringLiteral("DIRECT"); };
    m_client = TavimoHttpClientFactory::createHttpClient(std::move(config));
}

PluginNetRequesterV1::~PluginNetRequesterV1()
{
    close();
}

void PluginNetRequesterV1::close()
{
    // Set before the aborts, since aborting can resume a waiting coroutine at once and it must
    // then see the requester as closed.
    m_closed = true;
    // Taken out of the member first, because code resumed by an abort may change m_inFlight during
    // the loop. A second call finds an empty list.
    const QList<QPointer<QNetworkReply>> replies = std::exchange(m_inFlight, {});
    for (const QPointer<QNetworkReply> &reply : replies)
        if (reply && !reply->isFinished())
            reply->abort();
}

// Checks run in order and the first failure throws. Values that are not strings read as empty, so
// a numeric url is refused as empty and a numeric method becomes GET.
PluginNetRequesterV1::Prepared PluginNetRequesterV1::prepare(const PluginNetworkPermissionV1 &permission,
                                                             const QJsonValue &args) const
{
    if (!permission.enabled)
        failRequest(QStringLiteral("PermissionDenied"));
    if (!args.isObject())
        failRequest(QStringLiteral("net.request 参数格式错误"));
    const QJsonObject a = args.toObject();

    Prepared p;
    const QString urlText = a.value(u"url").toString().trimmed();
    if (urlText.isEmpty())
        failRequest(QStringLiteral("net.request.url 不能为空"));
    p.url = QUrl(urlText, QUrl::StrictMode);
    if (!p.url.isValid())
        failRequest(QStringLiteral("net.request.url 不是合法 URL"));
    if (p.url.isRelative())
        failRequest(QStringLiteral("net.request.url 必须是绝对 URL"));
    const QString scheme = p.url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        failRequest(QStringLiteral("net.request 仅支持 http/https"));
    checkPluginRequestHostV1(permission.domains, p.url.host());

    const QString method = a.value(u"method").toString().trimmed().toUpper();
    p.method = method.isEmpty() ? QByteArray("GET") : method.toUtf8();

    const QJsonObject headers = a.value(u"headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        const QString name = it.key().trimmed();
        const QString value = it.value().toString().trimmed();
        if (name.isEmpty() || value.isEmpty())
            continue;
        // Names differing only in case are one header. Keys are visited in sorted order, so with
        // both "Accept" and "accept" given, the value of "accept" stays.
        removeHeader(p.headers, name.toUtf8());
        p.headers.append({name.toUtf8(), value.toUtf8()});
    }

    const QJsonValue timeout = a.value(u"timeoutMs");
    const double ms = timeout.isDouble() ? timeout.toDouble() : 0;
    // Only positive whole numbers count: 2500 is taken, while 2.5, 0, -1 and the string "2500"
    // give the default. Clamping to INT_MAX keeps the conversion to an integer in range.
    p.timeout = ms > 0 && std::floor(ms) == ms ? std::chrono::milliseconds(qint64(std::min(ms, double(INT_MAX))))
                                               : m_limits.defaultTimeout;

    const QString type = a.value(u"responseType").toString().trimmed().toLower();
    // Values other than "json" and "bytes" are not refused; request treats them as text.
    p.responseType = type.isEmpty() ? QStringLiteral("text") : type;

    const QJsonValue body = a.value(u"body");
    // A body given with GET or HEAD is dropped silently, and JSON null counts as no body.
    if (!body.isUndefined() && !body.isNull() && p.method != "GET" && p.method != "HEAD") {
        if (body.isString()) {
            p.body = body.toString().toUtf8();
        } else if (body.isArray()) {
            const QJsonArray bytes = body.toArray();
            p.body.reserve(bytes.size());
            for (const QJsonValue &b : bytes) {
                const qint64 n = qint64(b.toDouble());
                // Wraps into one byte, as 300 becomes 44. The % operator keeps the sign, so -1
                // needs the added 256 to become 255. Elements that are not numbers count as 0.
                p.body.append(char(((n % 256) + 256) % 256));
            }
        } else {
            // Objects, numbers and booleans are sent as JSON text. Only this branch adds a
            // Content-Type, and only if the script set none.
            p.body = jsonText(body).toUtf8();
            const bool typed = std::any_of(p.headers.cbegin(), p.headers.cend(), [](const auto &pair) {
                return pair.first.compare("content-type", Qt::CaseInsensitive) == 0;
            });
            if (!typed)
                p.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
        }
    }
    return p;
}

// Both references point into the frame of request, which stays suspended on this task and so keeps
// them alive.
QCoro::Task<ReplyPtr> PluginNetRequesterV1::reachHead(const Prepared &p, QUrl current, QList<QHostAddress> addresses,
                                                       const QElapsedTimer &clock)
{
    QPointer<PluginNetRequesterV1> self(this);
    // A literal address is its own one attempt.
    const qsizetype attempts = std::max<qsizetype>(1, addresses.size());
    for (qsizetype i = 0;; ++i) {
        const bool last = i + 1 == attempts;
        HttpRequest request;
        request.method = p.method;
        request.url = current;
        request.headers = p.headers;
        if (!addresses.isEmpty()) {
            // Connect to an address that passed the check, not to whatever the name means now.
            request.url.setHost(addresses[i].toString());
            // The URL now holds an address, so the name goes into the header: port 8443 gives
            // "example.org:8443", while a URL without a port gives the bare name. A Host header
            // set by the script is kept.
            QByteArray hostHeader = current.host(QUrl::FullyEncoded).toUtf8();
            if (current.port() != -1)
                hostHeader += ':' + QByteArray::number(current.port());
            const bool named = std::any_of(request.headers.cbegin(), request.headers.cend(), [](const auto &pair) {
                return pair.first.compare("host", Qt::CaseInsensitive) == 0;
            });
            if (!named)
                request.headers.prepend({QByteArray("Host"), hostHeader});
            // Without this the certificate would be checked against the address instead of the
            // name.
            if (current.scheme().compare(u"https", Qt::CaseInsensitive) == 0)
                request.peerVerifyName = current.host();
        }
        request.body = p.body;
        request.followRedirects = false;
        // A body that stays silent for longer than the caller's limit (plus slack, so that the
        // head limit below always speaks first) is given up as well.
        request.stallTimeout = p.timeout + std::chrono::seconds(5);
        request.readBufferBytes = bodyReadBufferBytes;
        QCoro::Task<ReplyPtr> starting = m_client->start(std::move(request));
        ReplyPtr reply = co_await std::move(starting);
        QNetworkReply *r = reply.get();
        // This reply is not in m_inFlight yet, so close could not have aborted it; it has to be
        // done here.
        if (!self || m_closed) {
            r->abort();
            failRequest(QStringLiteral("运行时已销毁"));
        }
        m_inFlight.removeIf([](const QPointer<QNetworkReply> &x) { return x.isNull() || x->isFinished(); });
        m_inFlight.append(r);
        QObject::connect(r, &QNetworkReply::requestSent, r, [r] { r->setProperty(requestSentProperty, true); });

        // One limit covers every address and every hop up to the final response head, not the body.
        const qint64 left = std::max<qint64>(1, p.timeout.count() - clock.elapsed());
        // Splits the time left evenly over the addresses still to try: with 9000 ms and three
        // addresses the first gets 3000, and if it uses that up the second gets 6000 / 2 = 3000.
        // The last has no share and may use whatever remains.
        if (!last)
            armConnectShare(r, std::chrono::milliseconds(std::max<qint64>(1, left / (attempts - i))));
        const bool headInTime =
            co_await waitForReplyHead(r, std::chrono::milliseconds(std::min<qint64>(left, INT_MAX)));
        if (!self || m_closed)
            failRequest(QStringLiteral("运行时已销毁"));
        if (!headInTime)
            failRequest(u"net.request 超时：" + QString::number(p.timeout.count()) + u" ms 内未收到响应");
        // Any HTTP status ends the search, an error such as 500 included: a server has answered.
        if (r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            co_return reply;
        if (!last && failedToConnect(r) && clock.elapsed() < p.timeout.count())
            continue;
        // The share ran out together with the whole limit. Reported as the timeout, since the
        // transport error would only show the abort.
        if (r->property(connectShareProperty).toBool())
            failRequest(u"net.request 超时：" + QString::number(p.timeout.count()) + u" ms 内未收到响应");
        HttpClient::throwIfTransportError(r);
        failRequest(QStringLiteral("net.request 没有收到响应"));
    }
}

QCoro::Task<QJsonValue> PluginNetRequesterV1::request(PluginNetworkPermissionV1 permission, QJsonValue args)
{
    // Runs before the closed test, so bad arguments are reported as such even on a closed
    // requester.
    Prepared p = prepare(permission, args);
    if (m_closed)
        failRequest(QStringLiteral("运行时已销毁"));

    QPointer<PluginNetRequesterV1> self(this);
    QElapsedTimer clock;
    // Started before the first lookup, so resolving counts too: a lookup of 2000 ms leaves
    // reachHead 13000 of the default 15000.
    clock.start();
    QUrl current = p.url;
    for (int redirects = 0;; ++redirects) {
        QCoro::Task<std::optional<QList<QHostAddress>>> checking =
            checkedAddresses(m_limits.resolver, permission.domains, current.host());
        const std::optional<QList<QHostAddress>> addresses = co_await std::move(checking);
        if (!self || m_closed)
            failRequest(QStringLiteral("运行时已销毁"));
        QCoro::Task<ReplyPtr> reaching = reachHead(p, current, addresses.value_or(QList<QHostAddress>()), clock);
        ReplyPtr reply = co_await std::move(reaching);
        if (!self || m_closed)
            failRequest(QStringLiteral("运行时已销毁"));
        QNetworkReply *r = reply.get();
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

        const QByteArray location = r->rawHeader("Location");
        const QUrl next = current.resolved(QUrl(QString::fromUtf8(location)));
        // A body sent again to another origin would hand it to a host the script did not address:
        // such a 307 or 308 reaches the script as the answer it is.
        const bool bodyToOtherOrigin =
            (status == 307 || status == 308) && !p.body.isEmpty() && !sameOrigin(next, current);
        if (isRedirect(status) && !location.isEmpty() && !bodyToOtherOrigin) {
            r->abort();
            // The count is 0 at the first response, so with a limit of 5 five redirects are
            // followed and the sixth fails.
            if (redirects >= m_limits.maxRedirects)
                failRequest(QStringLiteral("net.request 重定向次数过多"));
            const QString scheme = next.scheme().toLower();
            if (!next.isValid() || (scheme != u"http" && scheme != u"https"))
                failRequest(QStringLiteral("net.request 仅支持 http/https"));
            // Throws before the next hop is resolved or contacted. The header changes below are
            // made in p itself, so credentials dropped for another origin do not return if a later
            // redirect leads back.
            checkPluginRequestHostV1(permission.domains, next.host());
            // As the HTTP client does: the script's credentials stay with the origin it named.
            if (!sameOrigin(next, current))
                p.headers.removeIf([](const auto &h) { return isCredentialHeaderName(QByteArrayView(h.first)); });
            // As browsers do: 303, and 301/302 after POST, go on as GET without the body.
            if ((status == 303 && p.method != "HEAD") || ((status == 301 || status == 302) && p.method == "POST")) {
                p.method = "GET";
                p.body.clear();
                // These describe the body that was just dropped and must not go out with the GET.
                removeHeader(p.headers, "Content-Type");
                removeHeader(p.headers, "Content-Length");
            }
            current = next;
            continue;
        }

        bool lengthKnown = false;
        const qint64 declared = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
        // Refuses early on the declared length. A missing or understated length is caught by the
        // cap in readBoundedBody.
        if (lengthKnown && declared > m_limits.maxBodyBytes) {
            r->abort();
            failRequest(QStringLiteral("net.request 响应体过大"));
        }
        const BoundedBody body = co_await readBoundedBody(r, m_limits.maxBodyBytes, OverCap::Refuse);
        if (!self || m_closed)
            failRequest(QStringLiteral("运行时已销毁"));
        // Tested before the transport error, so an oversized body is reported as that.
        if (body.overCap)
            failRequest(QStringLiteral("net.request 响应体过大"));
        const QByteArray &data = body.bytes;
        // A connection lost in the middle of the body throws here, so the script does not get a
        // partial one as complete.
        HttpClient::throwIfTransportError(r);

        QJsonObject result;
        result.insert(u"status", status);
        result.insert(u"headers", headersObject(r));
        // The URL the script asked for, even when a redirect led to another one.
        result.insert(u"url", p.url.toString());
        if (p.responseType == u"json") {
            result.insert(u"body", parseJson(data));
        } else if (p.responseType == u"bytes") {
            QJsonArray bytes;
            // Going through unsigned char gives 0 to 255 on every platform; a signed char would
            // turn 0xFF into -1.
            for (const char c : std::as_const(data))
                bytes.append(int(static_cast<unsigned char>(c)));
            result.insert(u"body", bytes);
        } else {
            result.insert(u"body", decodeUtf8(data));
        }
        co_return result;
    }
}

} // namespace tavimo
