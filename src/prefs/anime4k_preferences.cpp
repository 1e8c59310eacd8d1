/*
 * Converts the Anime4K preset to its id, label and text form, and reads an id back. The lookups
 * share one table, so a preset's row fixes what is written, shown and recognised when read.
 */
#include "prefs/anime4k_preferences.h"

#include "core/media_server_type.h"
#include "core/trim_text.h"
#include "prefs/enum_table.h"

namespace tavimo {

namespace {

constexpr detail::EnumRow<Anime4kPreset> presets[] = {
    {Anime4kPreset::Off, u"off", u"off", u"关闭"}, {Anime4kPreset::A, u"a", u"a", u"A"},
    {Anime4kPreset::B, u"b", u"b", u"B"},          {Anime4kPreset::C, u"c", u"c", u"C"},
    {Anime4kPreset::AA, u"aa", u"aa", u"A+A"},     {Anime4kPreset::BB, u"bb", u"bb", u"B+B"},
    {Anime4kPreset::CA, u"ca", u"ca", u"C+A"},
};

} // namespace

QString toId(Anime4kPreset preset) { return detail::rowOf(presets, preset).id.toString(); }
QString label(Anime4kPreset preset) { return detail::rowOf(presets, preset).label.toString(); }
QString textForm(Anime4kPreset preset) { return detail::textFormOf(u"Anime4kPreset", presets, preset); }
Anime4kPreset anime4kPresetFromId(QStringView id)
{
    // Padding around a saved id is dropped before the lookup, so " ca " still gives CA.
    const QString trimmed = trimText(id);
    return detail::findById(presets, trimmed).value_or(Anime4kPreset::Off);
}

} // namespace tavimo
