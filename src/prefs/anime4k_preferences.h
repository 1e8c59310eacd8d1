#pragma once

#include <QString>

namespace tavimo {

// Shader chains offered for animation content; stored by id.
enum class Anime4kPreset { Off, A, B, C, Aa, Bb, Ca };

QString toId(Anime4kPreset preset);
// Trimmed; an id outside the list reads as Off.
Anime4kPreset anime4kPresetFromId(QStringView id);

} // namespace tavimo
