/*
 * Talks to the Plex account service over HTTP. A sign-in creates a PIN, sends the user to the page
 * from buildAuthUrl and asks for the PIN again until it carries a token; fetchResources then uses
 * that token. The requests share the identifying headers, the base address and the size limit, and
 * an unexpected status becomes an ApiError.
 */
#include "server_api/services/plex_api.h"

#include "core/errors.h"
#include "core/trim_text.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavimo {

namespace {

// Encodes for a form-style query. Spaces are left alone by the first step and then become plus
// signs; a real plus is already %2B by then, so "a b+c" gives "a+b%2Bc" without ambiguity.
QString formComponent(QStringView value)
{
    QString out = QString::fromLatin1(QUrl::toPercentEncoding(value.toString(), " "));
    out.replace(u' ', u'+');
    return out;
}

QString statusFailure(QStringView what, int status)
{
    return u"Plex " + what + u" failed (" + QString::number(status) + u')';
}

// A body that does not parse yields a document that is not an object, so broken JSON ends in the
// same FormatError.
PlexPin readPin(const HttpResponse &response)
{
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    if (!doc.isObject())
        throw FormatError(QStringLiteral("Invalid PlexPin JSON: the answer is not an object"));
    return PlexPin::fromJson(doc.object());
}

} // namespace

// The one device argument fills two members. It is copied into m_device and then moved into
// m_platform; members are initialised in declaration order, so m_device must stay declared before
// m_platform.
PlexApi::PlexApi(QString clientIdentifier, QString product, QString device, PlexEndpoints endpoints)
    : m_clientIdentifier(std::move(clientIdentifier)),
      m_product(std::move(product)),
      m_device(device),
      m_platform(std::move(device)),
      m_endpoints(std::move(endpoints)),
      m_client(TavimoHttpClientFactory::createClient())
{
}

PlexApi::~PlexApi() = default;

HttpHeaders PlexApi::headers(QStringView token) const
{
    HttpHeaders h;
    h.emplaceBack("Accept", "application/json");
    h.emplaceBack("X-Plex-Client-Identifier", m_clientIdentifier.toUtf8());
    h.emplaceBack("X-Plex-Product", m_product.toUtf8());
    h.emplaceBack("X-Plex-Version", version.toUtf8());
    h.emplaceBack("X-Plex-Device", m_device.toUtf8());
    h.emplaceBack("X-Plex-Platform", m_platform.toUtf8());
    // A blank token sends no token header at all, which is how the PIN requests go out.
    const QString trimmed = trimText(token);
    if (!trimmed.isEmpty())
        h.emplaceBack("X-Plex-Token", trimmed.toUtf8());
    return h;
}

QUrl PlexApi::apiUrl(QStringView pathAndQuery) const
{
    QString base = trimText(m_endpoints.apiBaseUrl);
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + pathAndQuery);
}

QCoro::Task<PlexPin> PlexApi::createPin()
{
    HttpRequest request;
    request.method = "POST";
    request.url = apiUrl(u"/api/v2/pins");
    request.headers = headers();
    request.headers.emplaceBack("Content-Type", "application/x-www-form-urlencoded");
    request.body = "strong=true";
    const HttpResponse response = co_await m_client->send(std::move(request), maxResponseBytes);
    // Creating may be answered with 200 or 201; the read requests below accept 200 only.
    if (response.status != 200 && response.status != 201)
        throw ApiError(statusFailure(u"create pin", response.status), response.status);
    co_return readPin(response);
}

QCoro::Task<PlexPin> PlexApi::fetchPin(qint64 id)
{
    HttpRequest request;
    request.url = apiUrl(QString(u"/api/v2/pins/" + QString::number(id)));
    request.headers = headers();
    const HttpResponse response = co_await m_client->send(std::move(request), maxResponseBytes);
    if (response.status != 200)
        throw ApiError(statusFailure(u"pin status", response.status), response.status);
    co_return readPin(response);
}

QString PlexApi::buildAuthUrl(QStringView code) const
{
    const QList<std::pair<QString, QString>> params{
        {QStringLiteral("clientID"), m_clientIdentifier},
        {QStringLiteral("code"), code.toString()},
        {QStringLiteral("context[device][product]"), m_product},
        {QStringLiteral("context[device][device]"), m_device},
        {QStringLiteral("context[device][platform]"), m_platform},
        {QStringLiteral("context[device][version]"), version.toString()},
    };
    QStringList pairs;
    // Names are encoded as well as values, since they contain brackets: "context[device]" becomes
    // "context%5Bdevice%5D".
    for (const auto &[name, value] : params)
        pairs.append(formComponent(name) + u'=' + formComponent(value));
    QString base = trimText(m_endpoints.webAppBaseUrl);
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + u"/auth#?" + pairs.join(u'&');
}

QCoro::Task<QList<PlexResource>> PlexApi::fetchResources(QString token)
{
    HttpRequest request;
    request.url = apiUrl(u"/api/v2/resources?includeHttps=1&includeRelay=1");
    request.headers = headers(token);
    const HttpResponse response = co_await m_client->send(std::move(request), maxResponseBytes);
    if (response.status != 200)
        throw ApiError(statusFailure(u"resources", response.status), response.status);
    QList<PlexResource> resources;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    // An answer that is not a list gives an empty result, and elements that are not objects are
    // skipped. A malformed resource object still throws.
    if (!doc.isArray())
        co_return resources;
    for (const QJsonValue &element : doc.array()) {
        if (element.isObject())
            resources.append(PlexResource::fromJson(element.toObject()));
    }
    co_return resources;
}

} // namespace tavimo
