#include "ui/components/media_poster_tile.h"

#include "ui/components/media_label_badge.h"
#include "ui/components/rating_badge.h"
#include "ui/components/text_lines.h"
#include "ui/components/tile_frame.h"
#include "ui/theme_scope.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tavimo {

MediaPosterTile::MediaPosterTile(Data data, std::function<void()> onTap, QWidget *trailing, QWidget *parent)
    : TappableTile(parent), m_data(std::move(data)), m_picture(this), m_trailing(trailing)
{
    setOnTap(std::move(onTap));
    applyBadges();
    if (m_trailing)
        m_trailing->setParent(this);
    m_picture.setUrl(m_data.imageUrl);
    placeOverlays();
}

void MediaPosterTile::applyBadges()
{
    if (m_data.rating) {
        if (m_ratingBadge)
            m_ratingBadge->setRating(*m_data.rating);
        else
            m_ratingBadge = new RatingBadge(*m_data.rating, this);
    }
    if (m_ratingBadge)
        m_ratingBadge->setVisible(m_data.rating.has_value());
    const QString badge = m_data.badgeText.value_or(QString()).trimmed();
    if (!badge.isEmpty()) {
        if (m_labelBadge)
            m_labelBadge->setText(badge);
        else
            m_labelBadge = new MediaLabelBadge(badge, this);
    }
    if (m_labelBadge)
        m_labelBadge->setVisible(!badge.isEmpty());
}

void MediaPosterTile::setData(Data data)
{
    m_data = std::move(data);
    applyBadges();
    m_picture.setUrl(std::nullopt);
    m_picture.setUrl(m_data.imageUrl);
    placeOverlays();
    update();
}

void MediaPosterTile::setImageUrl(std::optional<QString> url)
{
    m_data.imageUrl = url;
    m_picture.setUrl(std::move(url));
    update();
}

QFont MediaPosterTile::titleFont() const
{
    const AppTheme &theme = ThemeScope::of(this);
    TextStyle style = theme.text.bodySmall.withWeight(700);
    if (theme.styleOrDefault().templ == UiTemplate::NeonHud)
        style.letterSpacing = 0.15;
    return theme.font(style);
}

QFont MediaPosterTile::subtitleFont() const
{
    const AppTheme &theme = ThemeScope::of(this);
    TextStyle style = theme.text.labelSmall.withWeight(600);
    if (theme.styleOrDefault().templ == UiTemplate::NeonHud)
        style.letterSpacing = 0.25;
    return theme.font(style);
}

QString MediaPosterTile::trimmedSubtitle() const
{
    return m_data.subtitle.value_or(QString()).trimmed();
}

QStringList MediaPosterTile::titleLines() const
{
    return elidedLines(m_data.title, titleFont(), width(), std::max(1, m_data.titleMaxLines));
}

double MediaPosterTile::textHeight() const
{
    double h = titleGap + titleLines().size() * QFontMetricsF(titleFont()).height();
    if (!trimmedSubtitle().isEmpty())
        h += subtitleGap + QFontMetricsF(subtitleFont()).height();
    return h;
}

QRectF MediaPosterTile::pictureRect() const
{
    return QRectF(0, 0, width(), std::max(0.0, height() - textHeight()));
}

QSize MediaPosterTile::sizeHint() const
{
    return QSize(140, int(210 + 48));
}

double MediaPosterTile::highlightRadius() const
{
    return TileFrame::of(ThemeScope::of(this)).posterRadius;
}

void MediaPosterTile::placeOverlays()
{
    double x = badgeInset;
    if (m_ratingBadge && m_data.rating) {
        m_ratingBadge->adjustSize();
        m_ratingBadge->move(int(x), int(badgeInset));
        x += m_ratingBadge->width() + badgeGap;
    }
    if (m_labelBadge && !m_labelBadge->isHidden()) {
        m_labelBadge->adjustSize();
        m_labelBadge->move(int(x), int(badgeInset));
    }
    if (m_trailing) {
        m_trailing->adjustSize();
        m_trailing->move(int(width() - badgeInset - m_trailing->width()), int(badgeInset));
    }
}

void MediaPosterTile::resizeEvent(QResizeEvent *)
{
    placeOverlays();
}

void MediaPosterTile::themeChanged()
{
    placeOverlays();
    TappableTile::themeChanged();
}

void MediaPosterTile::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    TileFrame::of(theme).paint(p, pictureRect(), TileFrame::Kind::Poster, m_picture, theme);

    double y = pictureRect().bottom() + titleGap;
    p.setFont(titleFont());
    p.setPen(theme.scheme.onSurface);
    const double titleLine = QFontMetricsF(titleFont()).height();
    for (const QString &line : titleLines()) {
        p.drawText(QRectF(0, y, width(), titleLine), Qt::AlignHCenter | Qt::AlignTop, line);
        y += titleLine;
    }
    const QString subtitle = trimmedSubtitle();
    if (!subtitle.isEmpty()) {
        y += subtitleGap;
        p.setFont(subtitleFont());
        p.setPen(theme.scheme.onSurfaceVariant);
        const QFontMetricsF fm(subtitleFont());
        p.drawText(QRectF(0, y, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(subtitle, Qt::ElideRight, width()));
    }
    paintHighlight(p);
}

} // namespace tavimo
