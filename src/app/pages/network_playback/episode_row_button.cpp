/*
 * Gives episode rows their shared painting and state. The setters store what changed and schedule
 * a repaint. A row's paint code calls paintCard first, which also sets the render hints for the
 * drawing that follows, then paintThumbnail, whose false result asks for a placeholder, and uses
 * wrappedLines to break up the name.
 */
#include "app/pages/network_playback/episode_row_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace tavimo {

EpisodeRowButton::EpisodeRowButton(QWidget *parent) : QAbstractButton(parent), m_picture(this)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void EpisodeRowButton::setThumbnailUrl(std::optional<QString> url)
{
    m_picture.setUrl(std::move(url));
    update();
}

void EpisodeRowButton::setPlaying(bool playing, const QString &accessibleName)
{
    m_playing = playing;
    setAccessibleName(accessibleName);
    update();
}

QRectF EpisodeRowButton::paintCard(QPainter &p, bool dark, const QColor &ring, qreal radius)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The ring's 2-wide pen is centred on the box edge and reaches 1 beyond it, so the inset of 1
    // keeps it from being cut off at the widget's border.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    // The opacities add up: a playing row under the mouse in dark mode gets 0.14 + 0.05 = 0.19, an
    // idle one in light mode 0.04.
    fill.setAlphaF((m_playing ? (dark ? 0.14 : 0.08) : (dark ? 0.06 : 0.04)) + (underMouse() ? 0.05 : 0));
    p.setPen(m_playing ? QPen(ring, 2) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    return box;
}

bool EpisodeRowButton::paintThumbnail(QPainter &p, const QRectF &thumb, bool dark) const
{
    QPainterPath clip;
    clip.addRoundedRect(thumb, 8, 8);
    p.setClipPath(clip);
    // Filled before the picture check, so the tinted box is there for the placeholder too.
    p.fillRect(thumb, dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 18));
    const QImage &image = m_picture.image();
    if (image.isNull() || m_picture.state() == CoverPicture::State::Failed)
        return false;
    // Scaled to cover the box and centred, the clip cutting the rest: a 200 × 100 picture in a 92
    // × 56 box becomes 112 × 56 and loses 10 on either side.
    const QSizeF scaled = QSizeF(image.size()).scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF(thumb.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), image);
    return true;
}

QStringList EpisodeRowButton::wrappedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics fm(font);
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, not just its wrapped part, so that
        // the ellipsis appears when something is left over.
        if (lines.size() == maxLines - 1) {
            lines.append(fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace tavimo
