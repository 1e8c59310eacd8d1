#pragma once

#include <QString>

namespace tavimo {

// The value of libmpv's "http-proxy" option for a proxy URL, trimmed. libmpv speaks only to
// HTTP proxies, so a SOCKS URL is refused with an AppError instead of being sent HTTP requests.
QString mpvHttpProxyValue(QStringView proxyUrl);

} // namespace tavimo
