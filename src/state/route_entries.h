#pragma once

#include "server_api/services/domain_info.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// One route of a server as route pickers show it.
struct RouteEntry
{
    DomainInfo domain;
    bool isCustom = false;
};

// The login route (named "登录线路") when no listed route has the current URL, then the custom
// routes, then the advertised ones; blank and repeated URLs (compared trimmed) are left out.
QList<RouteEntry> buildRouteEntries(const std::optional<QString> &currentUrl, const QList<DomainInfo> &customDomains,
                                    const QList<DomainInfo> &serverDomains);

} // namespace tavimo
