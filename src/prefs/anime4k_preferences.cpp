#include "prefs/anime4k_preferences.h"

#include <array>

namespace tavimo {

namespace {
constexpr std::array<std::pair<Anime4kPreset, QStringView>, 7> ids{{
    {Anime4kPreset::Off, u"off"},
    {Anime4kPreset::A, u"a"},
    {Anime4kPreset::B, u"b"},
    {Anime4kPreset::C, u"c"},
    {Anime4kPreset::Aa, u"aa"},
    {Anime4kPreset::Bb, u"bb"},
    {Anime4kPreset::Ca, u"ca"},
}};
} // namespace

QString toId(Anime4kPreset preset)
{
    for (const auto &[value, id] : ids)
        if (value == preset)
            return id.toString();
    return QStringLiteral("off");
}

Anime4kPreset anime4kPresetFromId(QStringView id)
{
    const QStringView trimmed = id.trimmed();
    for (const auto &[value, text] : ids)
        if (trimmed == text)
            return value;
    return Anime4kPreset::Off;
}

} // namespace tavimo
