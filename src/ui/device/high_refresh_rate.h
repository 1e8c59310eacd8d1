#pragma once

#include <QCoroTask>

namespace tavimo {

// Asks the display for its highest refresh rate. Desktop compositors choose the rate
// themselves, so this completes at once without doing anything.
class HighRefreshRate
{
public:
    static QCoro::Task<> apply(bool force = false);
};

} // namespace tavimo
