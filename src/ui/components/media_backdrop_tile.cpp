/*
 * Shows a wide picture with a one-line title below it, as a tile that can be tapped or held. The
 * height follows from the width: the picture keeps 16 to 9, then come a gap and one line of the
 * title font. Measuring and painting share the same font and picture box, so the title gets the
 * room that was reserved for it. Theme values are looked up when needed, not stored.
 */
#include "ui/components/media_backdrop_tile.h"

#include "ui/components/tile_frame.h"
#include "ui/theme_scope.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tavimo {

MediaBackdropTile::MediaBackdropTile(QString title, QString imageUrl, std::function<void()> onTap,
                                     std::function<void()> onLongPress, QWidget *parent)
    : TappableTile(parent), m_title(std::move(title)), m_picture(this)
{
    setOnTap(std::move(onTap));
    setOnLongPress(std::move(onLongPress));
    // A blank address is no picture: nothing is loaded.
    const QString trimmed = imageUrl.trimmed();
    m_picture.setUrl(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(imageUrl));
    // Layouts ask for a height by width only when the size policy says so.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont MediaBackdropTile::titleFont() const
{
    const AppTheme &theme = ThemeScope::of(this);
    TextStyle style = theme.text.bodyMedium.withWeight(700);
    if (theme.styleOrDefault().templ == UiTemplate::NeonHud)
        style.letterSpacing = 0.15;
    return theme.font(style);
}

// Spans the full width from the top edge: a tile 320 wide has a picture 180 high.
QRectF MediaBackdropTile::pictureRect() const
{
    return QRectF(0, 0, width(), width() * 9.0 / 16.0);
}

int MediaBackdropTile::heightForWidth(int w) const
{
    // Rounded up, so a fraction never costs the title its last pixel row: at width 260 the picture
    // alone takes 146.25.
    return int(std::ceil(w * 9.0 / 16.0 + titleGap + QFontMetricsF(titleFont()).height()));
}

QSize MediaBackdropTile::sizeHint() const
{
    return QSize(260, heightForWidth(260));
}

// Taken from the same frame that paints the picture, so both follow the theme together.
double MediaBackdropTile::highlightRadius() const
{
    return TileFrame::of(ThemeScope::of(this)).backdropRadius;
}

void MediaBackdropTile::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = pictureRect();
    TileFrame::of(theme).paint(p, box, TileFrame::Kind::Backdrop, m_picture, theme);
    const QFontMetricsF fm(titleFont());
    p.setFont(titleFont());
    p.setPen(theme.scheme.onSurface);
    p.drawText(QRectF(0, box.bottom() + titleGap, width(), fm.height()), Qt::AlignLeft | Qt::AlignTop,
               fm.elidedText(m_title, Qt::ElideRight, width()));
    // Drawn last, so it lies over picture and title.
    paintHighlight(p);
}

} // namespace tavimo
