/*
 * Draws one episode row: a thumbnail on the left and, beside it, a bold mark, the wrapped name and
 * a softer spec line. setContent stores the texts, sizeHint reserves room for the fullest text
 * block, and paintEvent lays the block out again from the current size and font.
 */
#include "app/pages/network_playback/episode_list_row.h"

#include "ui/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

namespace tavimo {

namespace {

constexpr int rowPadding = 8;
constexpr int rowGap = 10;

} // namespace

EpisodeListRow::EpisodeListRow(QWidget *parent) : EpisodeRowButton(parent)
{
}

void EpisodeListRow::setContent(const QString &mark, const QString &name, const QString &spec, bool playing)
{
    // The mark is kept as the button's own text, and paintEvent reads it back through text().
    setText(mark);
    m_name = name;
    m_spec = spec;
    setPlaying(playing, mark + u"  " + name);
}

QSize EpisodeListRow::sizeHint() const
{
    const QFontMetrics fm(font());
    // Four lines are the mark, two name lines and the spec. With 16 px lines this gives 70, just
    // above the 68 that paintEvent needs when the bold font is equally tall.
    const int texts = 4 * fm.height() + 6;
    return {240, std::max(thumbnailSize.height(), texts) + 2 * rowPadding};
}

void EpisodeListRow::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    const bool dark = scheme.isDark();
    QPainter p(this);
    paintCard(p, dark, scheme.primary, 12);

    // Thumbnail, cropped to fill its box.
    const QRectF thumb(rowPadding, (height() - thumbnailSize.height()) / 2.0, thumbnailSize.width(),
                       thumbnailSize.height());
    // Keeps the pen, brush and other painter state set for the thumbnail from leaking into the
    // text below.
    p.save();
    if (!paintThumbnail(p, thumb, dark)) {
        // Placeholder: a film frame.
        QColor ink = dark ? QColor(255, 255, 255, 120) : QColor(0, 0, 0, 100);
        p.setPen(QPen(ink, 1.6));
        p.setBrush(Qt::NoBrush);
        const QRectF frame = QRectF(0, 0, 28, 20).translated(thumb.center() - QPointF(14, 10));
        p.drawRoundedRect(frame, 3, 3);
        QPainterPath play;
        // The triangle reaches 4 px left and 6 px right of the centre, which puts its visual
        // weight near the middle of the frame.
        play.moveTo(frame.center() + QPointF(-4, -5));
        play.lineTo(frame.center() + QPointF(6, 0));
        play.lineTo(frame.center() + QPointF(-4, 5));
        play.closeSubpath();
        p.setBrush(ink);
        p.drawPath(play);
    }
    p.restore();

    QColor ink = dark ? QColor(Qt::white) : scheme.onSurface;
    QColor soft = ink;
    soft.setAlphaF(0.72);
    const int left = int(thumb.right()) + rowGap;
    // A row narrower than the thumbnail would give a negative width, so at least 1 px is kept for
    // the wrapping and eliding.
    const int width = std::max(1, this->width() - left - rowPadding);
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const QFontMetrics plainMetrics(font());
    QStringList nameLines = wrappedLines(m_name, font(), width, 2);
    // Counts the lines the name really takes, so a one-line name is still centred vertically.
    const int total = boldMetrics.height() + 2 + int(nameLines.size()) * plainMetrics.height() + 2
                      + plainMetrics.height();
    // When the block is taller than the row, it starts at the padding and overruns at the bottom:
    // height 60 and total 68 give -4, raised to 8, so the mark stays visible.
    int y = std::max(rowPadding, (height() - total) / 2);
    p.setFont(bold);
    p.setPen(ink);
    p.drawText(QRect(left, y, width, boldMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               boldMetrics.elidedText(text(), Qt::ElideRight, width));
    y += boldMetrics.height() + 2;
    p.setFont(font());
    for (const QString &line : std::as_const(nameLines)) {
        p.drawText(QRect(left, y, width, plainMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += plainMetrics.height();
    }
    y += 2;
    p.setPen(soft);
    p.drawText(QRect(left, y, width, plainMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               plainMetrics.elidedText(m_spec, Qt::ElideRight, width));
}

} // namespace tavimo
