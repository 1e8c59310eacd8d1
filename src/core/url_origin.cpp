/*
 * Compares schemes and hosts without regard to case, and ports after filling in 443 for https and
 * 80 for any other scheme.
 */
#include "core/url_origin.h"

namespace tavimo {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const int defaultA = a.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
    const int defaultB = b.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultA) == b.port(defaultB);
}

} // namespace tavimo
