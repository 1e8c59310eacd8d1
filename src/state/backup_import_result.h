#pragma once

#include "prefs/preferences.h"

#include <QString>
#include <QStringList>

namespace tavimo {

// What an import did not apply by itself. A backup may name a program to run (the external
// player) or where playback traffic goes (the playback proxy); when those differ from what this
// installation holds they are kept as they are and offered here, for the settings page to show
// and the user to apply through the ordinary setters.
struct BackupImportResult
{
    // "externalMpvPath" and/or "playbackProxy".
    QStringList heldBackSettings;
    QString offeredExternalMpvPath;
    PlaybackProxyMode offeredPlaybackProxyMode = PlaybackProxyMode::System;
    QString offeredPlaybackProxyUrl;
};

} // namespace tavimo
