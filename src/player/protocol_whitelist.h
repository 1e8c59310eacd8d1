#pragma once

#include <QStringList>

namespace tavimo {

// The protocols libmpv may open. Network streams may reach only network protocols: a playlist
// from a server must not make the player read local files.
const QStringList &playerProtocolWhitelist(bool networkSource);

} // namespace tavimo
