/*
 * Shows one item as a framed picture with centred texts below it, and badges and an optional
 * trailing widget on top. New data from setData, a new size and a new theme go through relayout,
 * which breaks the title into lines, drops the kept painting and gives the picture its target
 * size, and then through placeOverlays. Painting copies a kept pixmap, which paintAtRest renews
 * when the picture or the screen scale has changed, and lays the highlight over it. Hiding the
 * tile gives up a picture that is still loading, and showing it asks again.
 */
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
    // The tile becomes the parent, so Qt deletes the trailing widget together with it.
    if (m_trailing)
        m_trailing->setParent(this);
    relayout();
    m_picture.setUrl(m_data.imageUrl);
    placeOverlays();
}

// Badges are made when first needed and afterwards hidden rather than deleted, so a tile that
// passes from a rated item to an unrated one and back keeps using the same widget.
void MediaPosterTile::applyBadges()
{
    if (m_data.rating) {
        if (m_ratingBadge)
            m_ratingBadge->setRating(*m_data.rating);
        else
            m_ratingBadge = new RatingBadge(*m_data.rating, this);
    }
    // A child created after its parent was shown stays hidden until it is told otherwise, so a new
    // badge needs this call as much as a reused one.
    if (m_ratingBadge)
        m_ratingBadge->setVisible(m_data.rating.has_value());
    // A text of blanks alone counts as no badge.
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
    if (data == m_data) {
        // The same item again: the picture decides itself whether to ask once more (it does
        // after a failure), and the tile repaints only when that changed what it shows.
        const CoverPicture::State before = m_picture.state();
        m_picture.setUrl(m_data.imageUrl);
        if (m_picture.state() != before)
            update();
        return;
    }
    m_data = std::move(data);
    applyBadges();
    // The old picture goes before relayout, so that no new fill size is applied to it; the new
    // address follows once that size is set.
    m_picture.setUrl(std::nullopt);
    relayout();
    m_picture.setUrl(m_data.imageUrl);
    placeOverlays();
    update();
}

void MediaPosterTile::hideEvent(QHideEvent *event)
{
    TappableTile::hideEvent(event);
    // A tile put aside (a grid's spare) lets go of a cover still on its way; shown, it asks again.
    if (m_picture.state() == CoverPicture::State::Loading)
        m_picture.setUrl(std::nullopt);
}

void MediaPosterTile::showEvent(QShowEvent *event)
{
    TappableTile::showEvent(event);
    m_picture.setUrl(m_data.imageUrl);
}

void MediaPosterTile::setImageUrl(std::optional<QString> url)
{
    // The stored data must change too: showEvent asks for the address kept there, and setData
    // compares against it to tell whether the item is the same.
    m_data.imageUrl = url;
    m_picture.setUrl(std::move(url));
    update();
}

// Line breaking, height measuring and drawing all take their font from here, so the wider letter
// spacing of NeonHud counts in each of them.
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
    return m_titleLines;
}

void MediaPosterTile::relayout()
{
    // Has to come before pictureRect below, which gives the picture the height these lines leave
    // over. A titleMaxLines of 0 or less still gives one line.
    m_titleLines = elidedLines(m_data.title, titleFont(), width(), std::max(1, m_data.titleMaxLines));
    // A null pixmap is the sign for paintEvent to paint the tile anew.
    m_atRest = QPixmap();
    // Before the tile has its size the picture would be cut to a passing shape: it comes whole
    // until then.
    if (testAttribute(Qt::WA_Resized)) {
        // The fill size is in device pixels: a box of 140 x 200 at a ratio of 1.5 asks for a
        // picture of 210 x 300.
        const QSizeF box = pictureRect().size() * devicePixelRatioF();
        m_picture.setFillSize(QSize(qRound(box.width()), qRound(box.height())));
    }
}

double MediaPosterTile::textHeight() const
{
    // Counts the lines the title really takes, not the most it may take, so a short title leaves a
    // taller picture. Two lines of 16 and a subtitle of 14 need 6 + 32 + 2 + 14 = 54.
    double h = titleGap + m_titleLines.size() * QFontMetricsF(titleFont()).height();
    if (!trimmedSubtitle().isEmpty())
        h += subtitleGap + QFontMetricsF(subtitleFont()).height();
    return h;
}

QRectF MediaPosterTile::pictureRect() const
{
    // A tile lower than its texts gets a picture of height 0 instead of a negative one.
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
    // With a rating badge 44 wide, the label badge starts at 6 + 44 + 6 = 56; without a rating it
    // moves up to 6.
    if (m_ratingBadge && m_data.rating) {
        m_ratingBadge->adjustSize();
        m_ratingBadge->move(int(x), int(badgeInset));
        x += m_ratingBadge->width() + badgeGap;
    }
    // isHidden asks about the badge's own flag. isVisible would be false as long as the tile
    // itself is not on screen, as in the constructor, and the badge would stay unplaced.
    if (m_labelBadge && !m_labelBadge->isHidden()) {
        m_labelBadge->adjustSize();
        m_labelBadge->move(int(x), int(badgeInset));
    }
    if (m_trailing) {
        m_trailing->adjustSize();
        // Kept to the right edge: in a tile 140 wide, a widget of 24 goes to 140 - 6 - 24 = 110.
        m_trailing->move(int(width() - badgeInset - m_trailing->width()), int(badgeInset));
    }
}

void MediaPosterTile::resizeEvent(QResizeEvent *)
{
    relayout();
    placeOverlays();
}

void MediaPosterTile::themeChanged()
{
    // Another theme can bring other fonts, so the lines, the picture's height and the badge sizes
    // are worked out again before the base class reacts.
    relayout();
    placeOverlays();
    TappableTile::themeChanged();
}

void MediaPosterTile::paintAtRest()
{
    const double dpr = devicePixelRatioF();
    // The pixmap is made in device pixels and then told its ratio, so the painting below can use
    // the widget's own coordinates and stays sharp on a scaled screen.
    m_atRest = QPixmap((QSizeF(size()) * dpr).toSize());
    m_atRest.setDevicePixelRatio(dpr);
    m_atRest.fill(Qt::transparent);
    // Image key and state are noted together, since paintEvent compares both: a state that changes
    // while the image stays the same must also lead to a new painting.
    m_atRestImage = m_picture.image().cacheKey();
    m_atRestState = m_picture.state();

    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(&m_atRest);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = pictureRect();
    TileFrame::of(theme).paint(p, box, TileFrame::Kind::Poster, m_picture, theme);

    double y = box.bottom() + titleGap;
    const QFont title = titleFont();
    p.setFont(title);
    p.setPen(theme.scheme.onSurface);
    const double titleLine = QFontMetricsF(title).height();
    for (const QString &line : std::as_const(m_titleLines)) {
        p.drawText(QRectF(0, y, width(), titleLine), Qt::AlignHCenter | Qt::AlignTop, line);
        y += titleLine;
    }
    const QString subtitle = trimmedSubtitle();
    if (!subtitle.isEmpty()) {
        y += subtitleGap;
        const QFont font = subtitleFont();
        p.setFont(font);
        p.setPen(theme.scheme.onSurfaceVariant);
        const QFontMetricsF fm(font);
        p.drawText(QRectF(0, y, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(subtitle, Qt::ElideRight, width()));
    }
}

void MediaPosterTile::paintEvent(QPaintEvent *)
{
    const double dpr = devicePixelRatioF();
    if (m_atRest.isNull() || m_atRest.devicePixelRatio() != dpr || m_atRestImage != m_picture.image().cacheKey()
        || m_atRestState != m_picture.state())
        paintAtRest();
    QPainter p(this);
    p.drawPixmap(0, 0, m_atRest);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on the widget and not into the kept pixmap, so a change of the highlight does not
    // paint picture and texts again.
    paintHighlight(p);
}

} // namespace tavimo
