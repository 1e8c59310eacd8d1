#pragma once

#include "streams/stream_resolver/playable_source.h"
#include "streams/stream_resolver/stream_error.h"

#include <QList>

#include <optional>

namespace tavimo {

class StreamResolveResult
{
public:
    static StreamResolveResult success(const QList<PlayableSource> &candidates, bool looksLikeStrm);
    // Failures arise only on the STRM road, so a failure always reports an STRM input.
    static StreamResolveResult failure(const StreamError &error);

    const QList<PlayableSource> &candidates() const { return m_candidates; }
    bool looksLikeStrm() const { return m_looksLikeStrm; }
    const std::optional<StreamError> &error() const { return m_error; }

private:
    StreamResolveResult() = default;
    QList<PlayableSource> m_candidates;
    bool m_looksLikeStrm = false;
    std::optional<StreamError> m_error;
};

} // namespace tavimo
