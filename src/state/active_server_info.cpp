/*
 * Decides whether a saved server's fields are enough for browsing, counting text that trims to
 * nothing as missing.
 */
#include "state/active_server_info.h"

#include "core/trim_text.h"

namespace tavimo {

std::optional<QString> ActiveServerInfo::trimmedBaseUrl() const
{
    QString url = trimText(baseUrl);
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

bool ActiveServerInfo::hasBrowsableSession() const
{
    return isEmbyLike(type) && trimmedBaseUrl() && !trimText(token).isEmpty() && !trimText(userId).isEmpty();
}

} // namespace tavimo
