#pragma once

#include <QCoroTask>
#include <QString>

namespace tavimo {

// The folder in which libmpv keeps its disk cache when the unlimited stream cache is on.
class StreamCache
{
public:
    static QString directory();
    // The folder, created with missing parents when needed; empty when the path is a link or
    // not the user's own folder (then no disk cache is used).
    static QCoro::Task<QString> ensureDirectory();
    // Empties the folder when it exists and is the user's own; never throws.
    static QCoro::Task<> clear();
};

} // namespace tavimo
