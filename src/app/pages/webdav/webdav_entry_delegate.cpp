/*
 * Draws a WebDAV entry as a rounded card from the item's roles, without a widget per row. paint()
 * narrows one inner rectangle step by step: the icon takes its left end, the chevron its right,
 * and the name and subtitle share what is left. sizeHint() uses the same fonts and padding, so a
 * change to one must be matched in the other.
 */
#include "app/pages/webdav/webdav_entry_delegate.h"

#include "ui/components/box_decoration.h"
#include "ui/components/material_icons.h"
#include "ui/components/style_colors.h"
#include "ui/theme_scope.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace tavimo {

// Only the weight changes, so the name keeps the size of the list's own font.
QFont WebDavEntryDelegate::nameFont(const QFont &base)
{
    QFont f = base;
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont WebDavEntryDelegate::pixelFont(const QFont &base, int pixels)
{
    QFont f = base;
    f.setPixelSize(pixels);
    return f;
}

// The taller of the texts and the icon decides. Text lines of 20 and 15 with their gap of 2 need
// 37; if the icon is no taller, 16 of padding makes the row 53.
QSize WebDavEntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every row as high as one with a subtitle, so the list lays out rows of one size.
    const int texts = QFontMetrics(nameFont(option.font)).height() + 2
                      + QFontMetrics(pixelFont(option.font, subtitlePixels)).height();
    const int icon = MaterialIcons::large;
    return {0, 2 * verticalPadding + std::max(texts, icon)};
}

void WebDavEntryDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QWidget *view = option.widget;
    const ColorScheme &s = ThemeScope::of(view).scheme;
    const QRectF card = option.rect;
    // The view uses the same painter for other rows, so font, pen and render hints are put back by
    // the restore() at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = BoxDecoration::roundedPath(card, radius);
    p->fillPath(shape, s.surfaceVariant);
    // Focus wins over hover, so a row with both gets a single tint.
    if (option.state & QStyle::State_HasFocus)
        p->fillPath(shape, withOpacity(s.onSurface, 0.10));
    else if (option.state & QStyle::State_MouseOver)
        p->fillPath(shape, withOpacity(s.onSurface, 0.08));

    QRect inner = option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const bool isDir = index.data(isDirRole).toBool();
    const int iconWidth = MaterialIcons::large;
    MaterialIcons::paint(*p, isDir ? u"folder" : u"movie",
                         QRectF(inner.left(), inner.top() + (inner.height() - iconWidth) / 2.0, iconWidth, iconWidth),
                         s.onSurfaceVariant);
    // From here on the rectangle excludes the icon, so the later steps need no knowledge of it.
    inner.setLeft(inner.left() + iconWidth + gap);

    const QFont chevronFont = pixelFont(option.font, chevronPixels);
    const QString chevron = u"›"_qs;
    const int chevronWidth = QFontMetrics(chevronFont).horizontalAdvance(chevron);
    p->setFont(chevronFont);
    p->setPen(s.onSurfaceVariant);
    // QRect::right() is the last pixel inside, hence the + 1. With right() at 99 and a chevron 6
    // wide, drawing starts at 94 and covers 94 to 99.
    p->drawText(QRect(inner.right() - chevronWidth + 1, inner.top(), chevronWidth, inner.height()),
                Qt::AlignVCenter | Qt::AlignRight, chevron);
    // Continuing that example, the texts end at 81, which leaves the 12 pixels of gap before the
    // chevron.
    inner.setRight(inner.right() - chevronWidth - gap);

    const QFont name = nameFont(option.font);
    const QFont sub = pixelFont(option.font, subtitlePixels);
    const QString subtitle = index.data(subtitleRole).toString();
    const QFontMetrics nameMetrics(name);
    const QFontMetrics subMetrics(sub);
    // Without a subtitle the name is centred alone: a name 20 high in an inner height of 37 starts
    // 8 below the top.
    const int textsHeight = nameMetrics.height() + (subtitle.isEmpty() ? 0 : 2 + subMetrics.height());
    int y = inner.top() + (inner.height() - textsHeight) / 2;
    p->setFont(name);
    p->setPen(s.onSurface);
    // Eliding to the remaining width keeps a long name from running into the chevron.
    p->drawText(QRect(inner.left(), y, inner.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, inner.width()));
    if (!subtitle.isEmpty()) {
        y += nameMetrics.height() + 2;
        p->setFont(sub);
        p->setPen(s.onSurfaceVariant);
        p->drawText(QRect(inner.left(), y, inner.width(), subMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    subMetrics.elidedText(subtitle, Qt::ElideRight, inner.width()));
    }
    p->restore();
}

} // namespace tavimo
