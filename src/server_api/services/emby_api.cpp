#include "server_api/services/emby_api.h"

#include "server_api/network/tavimo_http_client_factory.h"

namespace tavimo {

namespace {
struct Identity
{
    QString appVersion = QStringLiteral("1.0.0");
    QString defaultClientName = QStringLiteral("Tavimo");
    QString userAgentProduct = QStringLiteral("Tavimo");
};
Identity &identity()
{
    static Identity id;
    return id;
}
} // namespace

QString EmbyApi::appVersion() { return identity().appVersion; }
QString EmbyApi::defaultClientName() { return identity().defaultClientName; }
QString EmbyApi::userAgentProduct() { return identity().userAgentProduct; }

void EmbyApi::setAppVersion(QStringView version)
{
    const QString v = version.trimmed().toString();
    if (v.isEmpty())
        return;
    identity().appVersion = v;
    syncUserAgent();
}

void EmbyApi::setDefaultClientName(QStringView name)
{
    const QString v = name.trimmed().toString();
    if (!v.isEmpty())
        identity().defaultClientName = v;
}

void EmbyApi::setUserAgentProduct(QStringView product)
{
    const QString v = product.trimmed().toString();
    if (v.isEmpty())
        return;
    identity().userAgentProduct = v;
    syncUserAgent();
}

void EmbyApi::syncUserAgent()
{
    TavimoHttpClientFactory::setUserAgent(QString(identity().userAgentProduct + u'/' + identity().appVersion));
}

} // namespace tavimo
