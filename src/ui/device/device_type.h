#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tavimo {

// Device queries that only some platforms answer. On this desktop platform the device is
// never a TV and every query completes at once with "not available".
class DeviceType
{
public:
    // Marks the helpers initialised; calling it again is harmless.
    static QCoro::Task<> init();
    static bool isInitialized();
    static bool isTv() { return false; }

    // Battery level in percent; none here, so battery readouts stay hidden.
    static QCoro::Task<std::optional<int>> batteryLevel();
    // The processor ABI the app runs with; none here.
    static QCoro::Task<std::optional<QString>> primaryAbi();
    // The folder of the app's native libraries; none here.
    static QCoro::Task<std::optional<QString>> nativeLibraryDir();
};

} // namespace tavimo
