/*
 * Moves a start and an end index inwards past trimmable characters and copies what lies between,
 * so blanks inside the text stay.
 */
#include "core/trim_text.h"

namespace tavimo {

static bool isTrimmable(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF) || c == QChar(0x3000);
}

QString trimText(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmable(text[begin])) ++begin;
    while (end > begin && isTrimmable(text[end - 1])) --end;
    return text.mid(begin, end - begin).toString();
}

} // namespace tavimo
