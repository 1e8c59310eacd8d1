/*
 * Paints one episode either as a grid cell with its badge or as a row with thumbnail and name. The
 * mode is fixed at construction and decides both the size hint and the paint path. The base button
 * supplies the card, the thumbnail and the line wrapping, while the badge and the layout are
 * worked out here on each paint.
 */
#include "app/pages/network_playback/touch_episode_row.h"

#include "ui/components/material_icons.h"
#include "ui/theme_scope.h"

#include <QPainter>

namespace tavimo {

namespace {

constexpr int touchRowPadding = 6;
constexpr int touchRowGap = 10;

} // namespace

TouchEpisodeRow::TouchEpisodeRow(bool withTitle, QWidget *parent)
    : EpisodeRowButton(parent), m_withTitle(withTitle)
{
}

// The name is kept as the button's text even in a grid cell, which paints only the badge.
void TouchEpisodeRow::setContent(const QString &badge, const QString &name, bool playing)
{
    m_badge = badge;
    setText(name);
    setPlaying(playing, badge + u"  " + name);
}

QSize TouchEpisodeRow::sizeHint() const
{
    if (!m_withTitle)
        return {72, 44};
    // The row is 62 + 2 × 6 = 74 high.
    return {240, thumbnailSize.height() + 2 * touchRowPadding};
}

void TouchEpisodeRow::paintThumbnailWithBadge(QPainter &p, const QRectF &thumb, bool dark)
{
    p.save();
    // Until there is a thumbnail to paint, a film icon stands in its centre.
    if (!paintThumbnail(p, thumb, dark)) {
        const QColor ink = dark ? QColor(255, 255, 255, 120) : QColor(0, 0, 0, 100);
        MaterialIcons::paint(p, u"movie", QRectF(thumb.center() - QPointF(12, 12), QSizeF(24, 24)), ink);
    }
    // The badge at the bottom left, and the play mark on the playing episode.
    QFont small = font();
    small.setPixelSize(11);
    small.setBold(true);
    p.setFont(small);
    const QFontMetrics fm(small);
    const QString &badgeText = m_badge;
    // The play mark is a square as high as the text and widens the badge by that much. With a
    // height of 13 and a text 20 wide, the badge is 30 wide, or 43 while playing.
    const double mark = playing() ? fm.height() : 0;
    const QRectF badge(thumb.left() + 4, thumb.bottom() - fm.height() - 8, fm.horizontalAdvance(badgeText) + 10 + mark,
                       fm.height() + 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 160));
    p.drawRoundedRect(badge, 6, 6);
    if (playing())
        MaterialIcons::paint(p, u"play_arrow", QRectF(badge.left() + 4, badge.top() + 2, mark, mark), Qt::white);
    p.setPen(Qt::white);
    // The left edge moves past the mark, so the text is centred in what remains.
    p.drawText(badge.adjusted(mark, 0, 0, 0), Qt::AlignCenter, badgeText);
    p.restore();
}

void TouchEpisodeRow::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    const bool dark = scheme.isDark();
    QPainter p(this);
    const QRectF box = paintCard(p, dark, scheme.secondary, 10);
    const QColor ink = dark ? QColor(Qt::white) : scheme.onSurface;
    if (!m_withTitle) {
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(ink);
        p.drawText(box, Qt::AlignCenter, m_badge);
        return;
    }
    const QRectF thumb(touchRowPadding, (height() - thumbnailSize.height()) / 2.0, thumbnailSize.width(),
                       thumbnailSize.height());
    paintThumbnailWithBadge(p, thumb, dark);
    // The text starts at 6 + 110 + 10 = 126; a row 300 wide leaves 168 for it. The lower bound of
    // 1 keeps the width positive in a very narrow row.
    const int left = int(thumb.right()) + touchRowGap;
    const int width = std::max(1, this->width() - left - touchRowPadding);
    const QFontMetrics fm(font());
    const QStringList lines = wrappedLines(text(), font(), width, 2);
    // Centres the block of lines: two lines of 16 in a row of 74 start at y = 21. The padding is
    // the least distance from the top.
    int y = std::max(touchRowPadding, (height() - int(lines.size()) * fm.height()) / 2);
    p.setFont(font());
    p.setPen(ink);
    for (const QString &line : lines) {
        p.drawText(QRect(left, y, width, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fm.height();
    }
}

} // namespace tavimo
