/*
 * Builds small styled widgets that belong to the parent passed in; placing them in a layout is
 * left to the caller.
 */
#include "app/pages/network_playback/sheet_parts.h"

#include <QFrame>
#include <QLabel>

namespace tavimo {

QLabel *sheetHeading(const QString &text, QWidget *parent, int pixelSize)
{
    auto *label = new QLabel(text, parent);
    // font() gives a copy, so the changes count only after setFont().
    QFont f = label->font();
    f.setWeight(QFont::Bold);
    f.setPixelSize(pixelSize);
    label->setFont(f);
    return label;
}

QWidget *sheetDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(u"color: rgba(128,128,128,0.35);"_qs);
    return line;
}

} // namespace tavimo
