/*
 * Declares the UrlLauncher that the standard update environment uses as its browser.
 */
#pragma once

#include "app/services/update/url_launcher.h"

namespace tavimo {

class DesktopUrlLauncher final : public UrlLauncher
{
public:
    bool openUrl(const QUrl &url) override;
};

} // namespace tavimo
