#pragma once

#include <QUrl>

namespace tavimo {

// Same scheme, host and port (default ports filled in): credentials may only follow a redirect
// that stays within one origin.
bool sameOrigin(const QUrl &a, const QUrl &b);

} // namespace tavimo
