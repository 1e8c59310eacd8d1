#pragma once

#include <QString>

namespace tavimo {

// Makes a text from a server or from libmpv safe to show or log: every URL in it, wherever it
// sits in a sentence, is replaced by its log summary, and the rest goes through the secret
// patterns (credential headers, key=value and JSON secrets, user:password@).
QString maskLogText(QStringView text);

} // namespace tavimo
