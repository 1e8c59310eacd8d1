#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "core/user_failure_text.h"

namespace tavimo {

inline FailureLanguage failureLanguageOf(DesktopUiLanguage language)
{
    return language == DesktopUiLanguage::enUs ? FailureLanguage::en : FailureLanguage::zh;
}

// A failure as the desktop views show the error's text: in the system's words only where no
// common cause words it in the interface's language; worded away, those words go to the log.
inline QString desktopFailureText(std::exception_ptr error, DesktopUiLanguage language,
                                  QStringView category = u"desktop")
{
    return shownFailureText(std::move(error), failureLanguageOf(language), category);
}

} // namespace tavimo
