#pragma once

#include "player/player_track.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// Track choice by the user's preferred languages. The track lists hold the tracks of one kind in
// the player's order.
std::optional<PlayerTrack> pickPreferredAudioTrack(const QList<PlayerTrack> &audioTracks, QStringView preference);
std::optional<PlayerTrack> pickPreferredSubtitleTrack(const QList<PlayerTrack> &subtitleTracks, QStringView preference);
bool isSubtitleOffPreference(QStringView preference);
// Substring match of the preference in "language title", widened by keyword lists for Chinese
// (simplified, traditional, any), Japanese and English.
bool matchesPreferredLanguage(QStringView language, QStringView preferred, QStringView title);

} // namespace tavimo
