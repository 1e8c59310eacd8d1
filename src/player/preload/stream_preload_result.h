#pragma once

#include <QString>

#include <optional>

namespace tavimo {

enum class StreamPreloadStatus {
    SkippedDisabled,    // the service was already off
    SkippedAlreadyDone, // this run key succeeded before
    Success,
    FailedDisabled, // every attempt failed; the service is now off
};

struct StreamPreloadResult
{
    StreamPreloadStatus status = StreamPreloadStatus::Success;
    // The last error caught during the run; only with FailedDisabled.
    std::optional<QString> error;
};

} // namespace tavimo
