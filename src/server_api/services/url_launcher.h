#pragma once

#include <QUrl>

namespace tavimo {

// Opens an address in the system's browser; false when nothing could open it.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

} // namespace tavimo
