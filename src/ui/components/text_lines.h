#pragma once

#include <QFont>
#include <QStringList>

namespace tavimo {

// The text broken into at most maxLines lines of the width; the last line shown ends in an
// ellipsis when text was cut.
QStringList elidedLines(const QString &text, const QFont &font, double width, int maxLines);

} // namespace tavimo
