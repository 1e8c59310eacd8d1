#pragma once

#include <QCoroTask>
#include <QString>

namespace tavimo {

// The folder in which libmpv keeps its disk cache when the unlimited stream cache is on.
class StreamCache
{
public:
    static QString directory();
    // The folder, created with missing parents when needed.
    static QCoro::Task<QString> ensureDirectory();
    // Empties the folder when it exists; never throws.
    static QCoro::Task<> clear();
};

} // namespace tavimo
