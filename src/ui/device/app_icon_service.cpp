/*
 * Completes with false without suspending, whatever id is passed.
 */
#include "ui/device/app_icon_service.h"

namespace tavimo {

QCoro::Task<bool> AppIconService::setIconId(QString)
{
    co_return false;
}

} // namespace tavimo
