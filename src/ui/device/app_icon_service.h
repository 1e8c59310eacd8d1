#pragma once

#include <QCoroTask>
#include <QString>

namespace tavimo {

// Switches the launcher icon where the platform offers alternative icons; this platform does
// not, so the answer is always false (the icon was not changed).
class AppIconService
{
public:
    static QCoro::Task<bool> setIconId(QString iconId);
};

} // namespace tavimo
