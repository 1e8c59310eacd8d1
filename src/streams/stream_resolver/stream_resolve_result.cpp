/*
 * Builds the two outcomes of a resolve: candidates without an error, or an error without
 * candidates. The default constructor is private, so results start in these factories.
 */
#include "streams/stream_resolver/stream_resolve_result.h"

namespace tavimo {

StreamResolveResult StreamResolveResult::success(const QList<PlayableSource> &candidates, bool looksLikeStrm)
{
    StreamResolveResult r;
    r.m_candidates = candidates;
    r.m_looksLikeStrm = looksLikeStrm;
    return r;
}

StreamResolveResult StreamResolveResult::failure(const StreamError &error)
{
    StreamResolveResult r;
    r.m_looksLikeStrm = true;
    r.m_error = error;
    return r;
}

} // namespace tavimo
