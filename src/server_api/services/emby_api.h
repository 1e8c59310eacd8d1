#pragma once

#include <QString>

namespace tavimo {

// REST client for Emby-like servers. The client identity is process-wide.
class EmbyApi
{
public:
    static QString appVersion();
    static QString defaultClientName();
    static QString userAgentProduct();
    // Each setter trims and ignores blank text; product and version re-derive the user agent.
    static void setAppVersion(QStringView version);
    static void setDefaultClientName(QStringView name);
    static void setUserAgentProduct(QStringView product);

private:
    static void syncUserAgent();
};

} // namespace tavimo
