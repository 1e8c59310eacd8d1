#pragma once

#include <QString>

namespace tavimo {

// Makes a text from a server or from libmpv safe for the diagnostics log: every URL is replaced by
// its log summary and the values of credential-looking headers and parameters are masked.
QString maskLogText(QStringView text);

} // namespace tavimo
