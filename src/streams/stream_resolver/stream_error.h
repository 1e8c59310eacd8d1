#pragma once

#include <QString>

namespace tavimo {

// Why a resolution failed.
enum class StreamErrorCode { NoCandidates, StrmReadFailed, StrmParseFailed, Unknown };

QString valueName(StreamErrorCode code); // "noCandidates", ...
QString toText(StreamErrorCode code);    // "StreamErrorCode." + value name

struct StreamError
{
    StreamErrorCode code = StreamErrorCode::Unknown;
    QString message; // shown to the user as it is
};

} // namespace tavimo
