/*
 * Maps each Anime4K preset to a fixed line of Chinese text.
 */
#include "app/pages/playback_chrome/anime4k_texts.h"

namespace tavimo {

QString anime4kDescription(Anime4kPreset preset)
{
    switch (preset) {
    case Anime4kPreset::Off: return u"不使用 Anime4K"_qs;
    case Anime4kPreset::A: return u"通用（更强修复）"_qs;
    case Anime4kPreset::B: return u"通用（更柔和、抗振铃）"_qs;
    case Anime4kPreset::C: return u"干净片源（更保守）"_qs;
    case Anime4kPreset::AA: return u"更强（更慢，易过锐）"_qs;
    case Anime4kPreset::BB: return u"更强（更慢）"_qs;
    case Anime4kPreset::CA: return u"更强（偏保守）"_qs;
    }
    // Reached only by a value outside the cases above; with no default label, compilers can warn
    // when a new preset lacks its text.
    return QString();
}

} // namespace tavimo
