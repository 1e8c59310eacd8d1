/*
 * Answers the queries with empty optionals and keeps one process-wide flag, which init sets and
 * nothing here clears.
 */
#include "ui/device/device_type.h"

namespace tavimo {

namespace {
bool initialized = false;
} // namespace

QCoro::Task<> DeviceType::init()
{
    initialized = true;
    co_return;
}

bool DeviceType::isInitialized()
{
    return initialized;
}

QCoro::Task<std::optional<int>> DeviceType::batteryLevel()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DeviceType::primaryAbi()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DeviceType::nativeLibraryDir()
{
    co_return std::nullopt;
}

} // namespace tavimo
