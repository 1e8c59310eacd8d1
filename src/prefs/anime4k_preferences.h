#pragma once

#include <QString>
#include <QStringView>

namespace tavimo {

// The Anime4K upscaling preset; the shader lists behind each belong to the player.
enum class Anime4kPreset { Off, A, B, C, AA, BB, CA };
QString toId(Anime4kPreset preset);
QString label(Anime4kPreset preset);
QString textForm(Anime4kPreset preset);
// Trimmed, then exact; anything else Off.
Anime4kPreset anime4kPresetFromId(QStringView id);

} // namespace tavimo
