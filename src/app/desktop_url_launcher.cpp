/*
 * Hands the address to QDesktopServices and returns its success flag unchanged.
 */
#include "app/desktop_url_launcher.h"

#include <QDesktopServices>

namespace tavimo {

bool DesktopUrlLauncher::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace tavimo
