#include "app/pages/network_playback/touch_episode_row.h"

#include "ui/components/material_icons.h"
#include "ui/theme_scope.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace tavimo {

namespace {

constexpr int touchRowPadding = 6;
constexpr int touchRowGap = 10;

// Up to two lines of the text wrapped to the width, the last one cut with an ellipsis.
QStringList twoLines(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics fm(font);
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == 1) {
            lines.append(fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

TouchEpisodeRow::TouchEpisodeRow(bool withTitle, QWidget *parent)
    : QAbstractButton(parent), m_withTitle(withTitle), m_picture(this)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TouchEpisodeRow::setContent(const QString &badge, const QString &name, bool playing)
{
    m_badge = badge;
    setText(name);
    m_playing = playing;
    setAccessibleName(badge + u"  " + name);
    update();
}

void TouchEpisodeRow::setThumbnailUrl(std::optional<QString> url)
{
    m_picture.setUrl(std::move(url));
    update();
}

QSize TouchEpisodeRow::sizeHint() const
{
    if (!m_withTitle)
        return {72, 44};
    return {240, thumbnailSize.height() + 2 * touchRowPadding};
}

void TouchEpisodeRow::paintThumbnail(QPainter &p, const QRectF &thumb, bool dark)
{
    QPainterPath clip;
    clip.addRoundedRect(thumb, 8, 8);
    p.save();
    p.setClipPath(clip);
    p.fillRect(thumb, dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 18));
    const QImage &image = m_picture.image();
    if (!image.isNull() && m_picture.state() != CoverPicture::State::Failed) {
        const QSizeF scaled = QSizeF(image.size()).scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(thumb.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), image);
    } else {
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
    const double mark = m_playing ? fm.height() : 0;
    const QRectF badge(thumb.left() + 4, thumb.bottom() - fm.height() - 8, fm.horizontalAdvance(badgeText) + 10 + mark,
                       fm.height() + 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 160));
    p.drawRoundedRect(badge, 6, 6);
    if (m_playing)
        MaterialIcons::paint(p, u"play_arrow", QRectF(badge.left() + 4, badge.top() + 2, mark, mark), Qt::white);
    p.setPen(Qt::white);
    p.drawText(badge.adjusted(mark, 0, 0, 0), Qt::AlignCenter, badgeText);
    p.restore();
}

void TouchEpisodeRow::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    const bool dark = scheme.isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    fill.setAlphaF((m_playing ? (dark ? 0.14 : 0.08) : (dark ? 0.06 : 0.04)) + (underMouse() ? 0.05 : 0));
    p.setPen(m_playing ? QPen(scheme.secondary, 2) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 10, 10);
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
    paintThumbnail(p, thumb, dark);
    const int left = int(thumb.right()) + touchRowGap;
    const int width = std::max(1, this->width() - left - touchRowPadding);
    const QFontMetrics fm(font());
    const QStringList lines = twoLines(text(), font(), width);
    int y = std::max(touchRowPadding, (height() - int(lines.size()) * fm.height()) / 2);
    p.setFont(font());
    p.setPen(ink);
    for (const QString &line : lines) {
        p.drawText(QRect(left, y, width, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fm.height();
    }
}

} // namespace tavimo
