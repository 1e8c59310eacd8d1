#pragma once

#include "prefs/anime4k_preferences.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavimo {

class MpvPlayer;

// Installs the Anime4K user-shader chains on a player. The shader files are application assets,
// copied once per process run into a folder of the temporary directory where libmpv reads them.
class Anime4k
{
public:
    // Where the assets are read: $TAVIMO_SHADER_DIR when set, else assets/shaders/anime4k next to
    // the executable.
    static QString assetDirectory();
    static QString extractDirectory();
    static QStringList shaderFiles(Anime4kPreset preset);

    // Replaces the player's shader list with the preset's chain (none for Off). Throws when a
    // shader cannot be provided, the output renders in software, or libmpv rejects a command;
    // the failure's own text goes to the diagnostics log first.
    static QCoro::Task<> apply(MpvPlayer *player, Anime4kPreset preset);
    static QCoro::Task<> clear(MpvPlayer *player);

private:
    static QCoro::Task<> applyChain(MpvPlayer *player, Anime4kPreset preset);
    static QCoro::Task<> ensureExtracted();
    static QCoro::Task<QString> ensureExtractDir();
};

} // namespace tavimo
