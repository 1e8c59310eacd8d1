#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "core/user_failure_text.h"

namespace tavimo {

// A failure as the desktop views show the error's text: in the system's words only where no
// common cause words it in the interface's language.
inline QString desktopFailureText(std::exception_ptr error, DesktopUiLanguage language)
{
    return userFailureText(std::move(error), language == DesktopUiLanguage::enUs ? FailureLanguage::en : FailureLanguage::zh);
}

} // namespace tavimo
