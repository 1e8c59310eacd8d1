/*
 * Lays text out with QTextLayout line by line, and at the last allowed line elides all that
 * remains into one.
 */
#include "ui/components/text_lines.h"

#include <QFontMetricsF>
#include <QTextLayout>

namespace tavimo {

QStringList elidedLines(const QString &text, const QFont &font, double width, int maxLines)
{
    QStringList out;
    if (text.isEmpty() || maxLines < 1)
        return out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // At least 1, so that a zero or negative width still gives the layout a positive one.
        line.setLineWidth(std::max(1.0, width));
        // With maxLines 3 and two lines out, 2 + 1 == 3: the whole rest goes in, elided only if
        // too wide.
        if (out.size() + 1 == maxLines) {
            const QString rest = text.mid(line.textStart());
            out.append(QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width));
            break;
        }
        out.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return out;
}

} // namespace tavimo
