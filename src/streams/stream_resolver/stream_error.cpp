/*
 * Gives failure codes fixed text names; values outside the listed cases read "unknown".
 */
#include "streams/stream_resolver/stream_error.h"

namespace tavimo {

QString valueName(StreamErrorCode code)
{
    switch (code) {
    case StreamErrorCode::NoCandidates:
        return QStringLiteral("noCandidates");
    case StreamErrorCode::StrmReadFailed:
        return QStringLiteral("strmReadFailed");
    case StreamErrorCode::StrmParseFailed:
        return QStringLiteral("strmParseFailed");
    // Listed without a default branch, so compiler switch warnings can point out a code added
    // later.
    case StreamErrorCode::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString toText(StreamErrorCode code)
{
    return u"StreamErrorCode." + valueName(code);
}

} // namespace tavimo
