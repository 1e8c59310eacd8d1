/*
 * Ignores its argument and finishes without suspending.
 */
#include "ui/device/high_refresh_rate.h"

namespace tavimo {

QCoro::Task<> HighRefreshRate::apply(bool)
{
    co_return;
}

} // namespace tavimo
