#pragma once

#include <QString>
#include <QStringView>

namespace tavimo {

// Unicode-aware trim: also strips the ideographic space and the byte order mark.
QString trimText(QStringView text);

} // namespace tavimo
