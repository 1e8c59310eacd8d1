/*
 * Merges the current URL and two lists of domains into one list for display. Candidates are
 * gathered in order of priority, then a single pass drops blank and repeated URLs, so the order of
 * gathering decides which duplicate stays.
 */
#include "state/route_entries.h"

#include "core/trim_text.h"

#include <QSet>

namespace tavimo {

QList<RouteEntry> buildRouteEntries(const std::optional<QString> &currentUrl, const QList<DomainInfo> &customDomains,
                                    const QList<DomainInfo> &serverDomains)
{
    // A missing URL and a blank one both end up empty here, and then no login route is added.
    const QString current = trimText(currentUrl.value_or(QString()));
    const auto listed = [&current](const QList<DomainInfo> &domains) {
        return std::any_of(domains.cbegin(), domains.cend(), [&current](const DomainInfo &d) { return d.url == current; });
    };
    QList<RouteEntry> candidates;
    if (!current.isEmpty() && !listed(customDomains) && !listed(serverDomains))
        candidates.append({DomainInfo{QStringLiteral("登录线路"), current}, false});
    for (const DomainInfo &d : customDomains)
        candidates.append({d, true});
    for (const DomainInfo &d : serverDomains)
        candidates.append({d, false});

    // The first entry with a given key wins: a URL found in both lists stays as the custom one.
    // The trimmed text serves only as the key; the entry keeps its domain unchanged.
    QList<RouteEntry> out;
    QSet<QString> taken;
    for (const RouteEntry &entry : std::as_const(candidates)) {
        const QString key = trimText(entry.domain.url);
        if (key.isEmpty() || taken.contains(key))
            continue;
        taken.insert(key);
        out.append(entry);
    }
    return out;
}

} // namespace tavimo
