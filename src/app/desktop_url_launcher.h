#pragma once

#include "server_api/services/url_launcher.h"

namespace tavimo {

// Opens addresses with the desktop's default handler.
class DesktopUrlLauncher final : public UrlLauncher
{
public:
    bool openUrl(const QUrl &url) override;
};

} // namespace tavimo
