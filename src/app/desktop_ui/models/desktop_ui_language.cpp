/*
 * Maps a language code to one of the two interface languages, ignoring case and outer spaces.
 */
#include "app/desktop_ui/models/desktop_ui_language.h"

namespace tavimo {

DesktopUiLanguage desktopUiLanguageFromCode(QStringView code)
{
    const QString v = code.trimmed().toString().toLower();
    if (v == u"en" || v == u"enus" || v == u"en-us" || v == u"en_us")
        return DesktopUiLanguage::enUs;
    // "zh", "en-gb" and an empty code all end here.
    return DesktopUiLanguage::zhCn;
}

} // namespace tavimo
