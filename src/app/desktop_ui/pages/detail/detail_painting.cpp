/*
 * Paints a picture so that it fills a box, or a gradient with a letter where there is no picture.
 */
#include "app/desktop_ui/pages/detail/detail_painting.h"

#include "app/desktop_ui/pages/detail/detail_section_rules.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace tavimo::detail_painting {

void drawCoverFilling(QPainter &p, const QImage &image, const QRectF &box)
{
    // The larger scale factor wins: a 200 by 300 image in a 100 by 100 box becomes 100 by 150,
    // spilling 25 above and below.
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), image);
}

void drawAvatarFallback(QPainter &p, const QRectF &box, const QString &name, const EpisodeDetailColors &c)
{
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, c.placeholderStart);
    g.setColorAt(1, c.placeholderEnd);
    p.fillRect(box, g);
    // The painter keeps the font and pen set here, so a caller that paints on must save them or
    // set its own.
    QFont f = p.font();
    f.setPixelSize(20);
    f.setWeight(QFont::ExtraBold);
    p.setFont(f);
    QColor letter = c.textPrimary;
    letter.setAlphaF(0.85);
    p.setPen(letter);
    p.drawText(box, Qt::AlignCenter, detail_sections::avatarLetter(name));
}

} // namespace tavimo::detail_painting
