/*
 * Builds the two outcomes of an STRM read: a success carries the targets, a failure carries a
 * message that is never blank and the direct-play hint.
 */
#include "streams/strm/strm_resolution.h"

namespace tavimo {

StrmResolution StrmResolution::success(const QList<StrmTarget> &targets)
{
    StrmResolution r;
    r.m_targets = targets;
    return r;
}

StrmResolution StrmResolution::failure(const QString &error, bool suggestDirectPlayFallback)
{
    StrmResolution r;
    const QString trimmed = error.trimmed();
    r.m_error = trimmed.isEmpty() ? QStringLiteral("STRM 解析失败") : trimmed;
    r.m_suggestDirectPlayFallback = suggestDirectPlayFallback;
    return r;
}

} // namespace tavimo
