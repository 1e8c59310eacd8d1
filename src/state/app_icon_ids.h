#pragma once

#include <QStringView>

namespace tavimo {

// The application icons a setting or a backup may name.
inline constexpr QStringView allowedAppIconIds[] = {u"default", u"pink", u"purple", u"miku"};

} // namespace tavimo
