#pragma once

#include <QString>
#include <QStringView>

namespace tavimo {

// The language of the desktop views' two-language texts; Chinese unless English is chosen.
enum class DesktopUiLanguage { zhCn, enUs };

// "en", "enus", "en-us" and "en_us", trimmed and in any case, give English; anything else Chinese.
DesktopUiLanguage desktopUiLanguageFromCode(QStringView code);

// Every two-language text of the desktop views is one pair, English first.
struct DesktopUiLanguageX
{
    static QString pick(DesktopUiLanguage language, const QString &english, const QString &chinese)
    {
        return language == DesktopUiLanguage::zhCn ? chinese : english;
    }
};

} // namespace tavimo
