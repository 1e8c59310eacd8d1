#pragma once

#include "app/desktop_ui/desktop_cinematic_tab.h"

#include <QList>
#include <QString>

namespace tavimo {

class AppState;

inline constexpr QStringView desktopTabHostTitle = u"Workspace";
inline constexpr QStringView noActiveServerText = u"No active server";

// The status chip's text: the active server's name, or "No active server".
QString desktopTabHostStatusText(const AppState &appState);

QList<DesktopCinematicTab> desktopServerPageTabs();
QList<DesktopCinematicTab> desktopWebDavHomeTabs();

} // namespace tavimo
