#pragma once

#include <QUrl>

namespace tavimo {

// Hands a link to the system browser.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    // False when no browser took the link.
    virtual bool openUrl(const QUrl &url) = 0;
};

} // namespace tavimo
