/*
 * Draws one media item as a poster card and turns clicks and keys into the callbacks of its
 * inputs. setInputs drops the cached text and pixmap and gives the picture addresses to m_image,
 * which repaints the card when an answer arrives. At rest paintEvent copies a stored pixmap; while
 * highlighted or focused it runs paintCard directly. Hover and focus meet in setHighlight, whose
 * animation moves m_progress, and that drives the scale, shadow and overlay. paintCard calls
 * textLayout before badgePixmap, which reads the measures that textLayout leaves in m_text.
 */
#include "app/desktop_ui/panels/desktop_media_card.h"

#include "app/desktop_ui/panels/desktop_glyph.h"
#include "app/desktop_ui/panels/media_labels.h"
#include "ui/components/text_lines.h"
#include "ui/desktop_theme_extension.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QVariantAnimation>

#include <algorithm>

namespace tavimo {

namespace {
constexpr int titleGap = 8;
constexpr int titlePx = 13;
constexpr int subtitlePx = 11;

QFont titleFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(titlePx);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont subtitleFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(subtitlePx);
    return f;
}

// Shared by heightFor and subtitleLines, so the height reserved and the number of lines drawn
// follow the same limits.
int clampLines(int lines) { return std::clamp(lines, 1, 3); }

constexpr double cornerRadius = 10;

// Plain text keeps markup characters in a name from being read as formatting. The layout is
// prepared for this font, so the painter should carry the same font when the text is drawn, or it
// is laid out again.
QStaticText shaped(const QString &text, const QFont &font)
{
    QStaticText out(text);
    out.setTextFormat(Qt::PlainText);
    out.setPerformanceHint(QStaticText::AggressiveCaching);
    out.prepare(QTransform(), font);
    return out;
}

QList<QStaticText> shaped(const QStringList &lines, const QFont &font)
{
    QList<QStaticText> out;
    for (const QString &line : lines)
        out << shaped(line, font);
    return out;
}

void paintFallback(QPainter &p, const QRectF &r, const QList<QStaticText> &lines, double lineHeight,
                   const DesktopThemeExtension &palette, const QFont &font)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, palette.surface);
    g.setColorAt(1, palette.surfaceRaised);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, cornerRadius, cornerRadius);
    p.setFont(font);
    p.setPen(palette.textMuted);
    // Centres the block of lines: two lines of 14 around a centre at 120 start at 106.
    double y = r.center().y() - lineHeight * lines.size() / 2;
    for (const QStaticText &line : lines) {
        p.drawStaticText(QPointF(r.center().x() - line.size().width() / 2, y), line);
        y += lineHeight;
    }
}

QStringList fallbackLines(const QString &title, const QFont &font, double width)
{
    // A blank title gives the stock words; textLayout passes an empty one to get the fallback
    // shown while a picture loads.
    const QString text = title.trimmed().isEmpty() ? u"No Poster"_qs : title.trimmed();
    // The lines are drawn centred, so the 16 px taken off leave at least 8 on either side.
    return elidedLines(text, font, width - 16, 2);
}

void paintTick(QPainter &p, const QRectF &r, const QColor &c, bool filled)
{
    QPainterPath tick;
    tick.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
    tick.lineTo(r.left() + r.width() * 0.43, r.top() + r.height() * 0.72);
    tick.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.32);
    // An open stroke has no area to fill, so the filled state is shown by a heavier line.
    p.setPen(QPen(c, filled ? 2.4 : 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

void paintHeart(QPainter &p, const QRectF &r, const QColor &c, bool filled)
{
    const double x = r.left(), y = r.top(), w = r.width(), h = r.height();
    QPainterPath heart;
    // Starts at the lower tip, goes up the left side to the notch and comes back down the right.
    // The right half mirrors the left around 0.5, so a change to one side, such as 0.1, needs its
    // partner, 0.9, changed too.
    heart.moveTo(x + w * 0.5, y + h * 0.82);
    heart.cubicTo(x + w * 0.1, y + h * 0.55, x + w * 0.12, y + h * 0.2, x + w * 0.32, y + h * 0.22);
    heart.cubicTo(x + w * 0.42, y + h * 0.23, x + w * 0.48, y + h * 0.3, x + w * 0.5, y + h * 0.36);
    heart.cubicTo(x + w * 0.52, y + h * 0.3, x + w * 0.58, y + h * 0.23, x + w * 0.68, y + h * 0.22);
    heart.cubicTo(x + w * 0.88, y + h * 0.2, x + w * 0.9, y + h * 0.55, x + w * 0.5, y + h * 0.82);
    p.setPen(QPen(c, 1.5));
    p.setBrush(filled ? QBrush(c) : QBrush(Qt::NoBrush));
    p.drawPath(heart);
}
} // namespace

DesktopMediaCard::DesktopMediaCard(DesktopMediaCardInputs inputs, QWidget *parent)
    : QWidget(parent), m_image(this), m_animation(new QVariantAnimation(this))
{
    // Tab reaches the card but a mouse click does not give it focus.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    m_animation->setDuration(animationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
    setInputs(std::move(inputs));
}

DesktopMediaCard::~DesktopMediaCard() = default;

void DesktopMediaCard::setInputs(DesktopMediaCardInputs inputs)
{
    m_inputs = std::move(inputs);
    m_text = {};
    // RestKey knows the picture, size, ratio and palette but not the texts, badge or progress, so
    // the stored pixmap has to be dropped by hand when the inputs change.
    m_rest = QPixmap();
    m_image.setCandidates(imageCandidates(m_inputs.item, m_inputs.access, m_inputs.imageType), pictureSize());
    setCursor(m_inputs.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(titleText());
    updateGeometry();
    update();
}

// Builds the addresses in the order they are tried: the item's own pictures first, then its
// parent's, then its series'. For the "Primary" type that makes up to seven: own Primary, Thumb
// and Backdrop, parent Primary and Thumb, series Primary and Backdrop. Without access or an
// adapter the list is empty and the card shows its fallback.
QStringList DesktopMediaCard::imageCandidates(const MediaItem &item, const std::optional<ServerAccess> &access,
                                              const QString &imageType)
{
    QStringList list;
    if (!access || !access->adapter)
        return list;
    // Skips missing ids and blank addresses. Duplicates are left out too, for instance when parent
    // and series are the same item, so a failed address is not tried twice.
    auto add = [&](const std::optional<QString> &id, const QString &type, int maxWidth) {
        const QString trimmed = id.value_or(QString()).trimmed();
        if (trimmed.isEmpty())
            return;
        const QString url = access->adapter->imageUrl(access->session, trimmed, maxWidth, type).trimmed();
        if (!url.isEmpty() && !list.contains(url))
            list << url;
    };
    const QString type = imageType.trimmed().isEmpty() ? u"Primary"_qs : imageType.trimmed();
    add(item.id, type, type.toLower() == u"backdrop" ? 920 : 560);
    if (type.toLower() == u"primary") {
        add(item.id, u"Thumb"_qs, 560);
        add(item.id, u"Backdrop"_qs, 920);
    }
    add(item.parentId, u"Primary"_qs, 560);
    add(item.parentId, u"Thumb"_qs, 560);
    add(item.seriesId, u"Primary"_qs, 560);
    add(item.seriesId, u"Backdrop"_qs, 920);
    return list;
}

int DesktopMediaCard::heightFor(double width, double aspectRatio, bool showTitle, int subtitleMaxLines)
{
    const double imageWidth = width - 2 * inset;
    // The lower bound on the ratio avoids a division by zero; imageRect and pictureSize use the
    // same bound, so the three agree.
    double h = imageWidth / std::max(aspectRatio, 0.01) + 2 * inset;
    if (showTitle) {
        QFont base;
        // Adds the gap, one title line, 2 px and the full number of subtitle lines allowed, even
        // if the subtitle turns out shorter. This keeps cards with the same settings equally high.
        // It measures with the default font, as no card's font is at hand here.
        h += titleGap + QFontMetricsF(titleFont(base)).height() + 2
             + QFontMetricsF(subtitleFont(base)).height() * clampLines(subtitleMaxLines);
    }
    return int(std::ceil(h));
}

QString DesktopMediaCard::titleText() const
{
    if (m_inputs.title && !m_inputs.title->trimmed().isEmpty())
        return m_inputs.title->trimmed();
    const QString name = m_inputs.item.name.trimmed();
    return name.isEmpty() ? u"Untitled"_qs : name;
}

QString DesktopMediaCard::subtitleText() const
{
    // A given subtitle is used even when empty, which lets the owner blank the line; a blank
    // title, in contrast, falls back to the item's name.
    return m_inputs.subtitle ? *m_inputs.subtitle : mediaCardSubtitle(m_inputs.item);
}

QString DesktopMediaCard::badgeText() const
{
    return m_inputs.showBadge ? mediaCardBadge(m_inputs.item).trimmed() : QString();
}

int DesktopMediaCard::subtitleLines() const { return clampLines(m_inputs.subtitleMaxLines); }

bool DesktopMediaCard::progressShown() const { return m_inputs.showProgress && mediaProgress(m_inputs.item) > 0; }

QSize DesktopMediaCard::sizeHint() const
{
    return {int(m_inputs.width), heightFor(m_inputs.width, m_inputs.aspectRatio, m_inputs.showTitle,
                                           m_inputs.subtitleMaxLines)};
}

// Depends on the width alone; the card's height plays no part. Painting, the button positions and
// the mouse tests all start from this rectangle.
QRectF DesktopMediaCard::imageRect() const
{
    const double w = width() - 2 * inset;
    return {double(inset), double(inset), w, w / std::max(m_inputs.aspectRatio, 0.01)};
}

QRectF DesktopMediaCard::buttonRect(int index) const
{
    const QRectF r = imageRect();
    // A picture 160 wide gives buttons of 27.2, centred at 26.7, 80 and 133.3 from its left edge.
    // At 100 wide the size is held at 22, and at 240 at 32.
    const double d = std::clamp(r.width() * 0.17, 22.0, 32.0);
    const double step = r.width() / 3;
    const double cx = r.left() + step * (index + 0.5);
    return {cx - d / 2, r.bottom() - d - 8, d, d};
}

void DesktopMediaCard::paintEvent(QPaintEvent *)
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    QPainter p(this);
    // A highlighted card changes from frame to frame and the focus outline is not part of the key,
    // so these states bypass the stored pixmap.
    if (m_progress > 0 || m_focused) {
        paintCard(p, palette);
        return;
    }
    const QImage *picture = m_image.image();
    // The failed flag belongs in the key because, with no picture in either case, the fallback
    // changes from the stock words to the item's name once loading has failed.
    RestKey key{picture ? picture->cacheKey() : 0, m_image.failed(), size(), devicePixelRatioF(), palette};
    if (m_rest.isNull() || !(key == m_restKey)) {
        // Made in device pixels to stay sharp: a card of 176 by 300 at a ratio of 1.5 gets a
        // pixmap of 264 by 450.
        QPixmap rest((QSizeF(size()) * key.dpr).toSize());
        rest.setDevicePixelRatio(key.dpr);
        rest.fill(Qt::transparent);
        QPainter painter(&rest);
        paintCard(painter, palette);
        // Painting has to end before the pixmap is copied, as copying one that is still being
        // painted on is not a cheap share.
        painter.end();
        m_rest = rest;
        m_restKey = std::move(key);
    }
    p.drawPixmap(0, 0, m_rest);
}

void DesktopMediaCard::paintCard(QPainter &p, const DesktopThemeExtension &palette)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = imageRect();
    const double scale = 1.0 + (highlightScale - 1.0) * m_progress;

    p.save();
    // At rest the picture is drawn untransformed: a plain copy of its pixels.
    if (scale != 1.0) {
        // Moves the centre to the origin, scales and moves back, so the card grows evenly around
        // its middle.
        p.translate(area.center());
        p.scale(scale, scale);
        p.translate(-area.center());
    }
    if (m_progress > 0) {
        QColor shadow = palette.shadow;
        shadow.setAlphaF(shadow.alphaF() * m_progress * 0.6);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawRoundedRect(area.translated(0, 4).adjusted(-2, 0, 2, 2), 12, 12);
    }
    // A reference into m_text. badgePixmap, called further down, changes just the badge's pixmap
    // and colour there, so the reference stays good for the whole paint.
    const TextLayout &text = textLayout(area.width());
    if (const QImage *img = m_image.image()) {
        p.drawPixmap(area.topLeft(), roundedPicture(*img, area));
    } else {
        // While an address loads the fallback has no title; after the last failed, the name.
        const bool waiting = !m_image.candidates().isEmpty() && !m_image.failed();
        paintFallback(p, area, waiting ? text.fallbackPlain : text.fallbackName, text.fallbackLineHeight, palette,
                      text.fallbackFont);
    }

    // Drawn after the picture and before the overlay, so the overlay dims the badge as well.
    if (!text.badge.isEmpty())
        p.drawPixmap(QPointF(area.right() - text.badgeWidth - 6, area.top() + 6), badgePixmap(palette.badge));

    // Clipping to a rounded shape is costly; only the overlay and the resume bar need it.
    if (m_progress > 0 || progressShown()) {
        QPainterPath clip;
        clip.addRoundedRect(area, cornerRadius, cornerRadius);
        p.setClipPath(clip);
    }

    if (m_progress > 0) {
        p.setOpacity(m_progress);
        p.fillRect(area, palette.posterOverlay);
        const double pd = std::clamp(area.width() * 0.26, 30.0, 52.0);
        // In a picture taller than 140 the circle sits 10 px above the middle, which widens the
        // gap to the row of buttons below.
        const QRectF play(area.center().x() - pd / 2, area.center().y() - pd / 2 - (area.height() > 140 ? 10 : 0),
                          pd, pd);
        p.setPen(Qt::NoPen);
        p.setBrush(palette.accent);
        p.drawEllipse(play);
        QPainterPath tri;
        // The corners lie at 0.4, 0.72 and 0.4 of the circle's width, an average of about 0.507,
        // so the triangle looks centred.
        tri.moveTo(play.left() + pd * 0.4, play.top() + pd * 0.3);
        tri.lineTo(play.left() + pd * 0.72, play.center().y());
        tri.lineTo(play.left() + pd * 0.4, play.bottom() - pd * 0.3);
        tri.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(tri);
        // The order, played, favourite, more, has to match the actions listed in activateAt.
        for (int i = 0; i < 3; ++i) {
            const QRectF b = buttonRect(i);
            p.setPen(Qt::NoPen);
            p.setBrush(palette.overlayButtonBackground);
            p.drawEllipse(b);
            const QRectF icon = b.adjusted(b.width() * 0.2, b.height() * 0.2, -b.width() * 0.2, -b.height() * 0.2);
            if (i == 0)
                paintTick(p, icon, m_inputs.item.played ? palette.accent : QColor(Qt::white), m_inputs.item.played);
            else if (i == 1)
                paintHeart(p, icon, m_inputs.isFavorite ? QColor(0xFFFF6B81) : QColor(Qt::white), m_inputs.isFavorite);
            else
                paintDesktopGlyph(p, DesktopGlyph::moreHorizontal, icon, Qt::white);
        }
        // Full opacity again, or the resume bar would fade together with the overlay.
        p.setOpacity(1);
    }

    if (progressShown()) {
        // The bar lies over the bottom 4 px of the picture; progress of 0.25 on a width of 160
        // fills 40 px.
        const QRectF strip(area.left(), area.bottom() - 4, area.width(), 4);
        p.fillRect(strip, QColor(0, 0, 0, 102));
        p.fillRect(QRectF(strip.left(), strip.top(), strip.width() * mediaProgress(m_inputs.item), strip.height()),
                   palette.accent);
    }
    // Ends the scaling and the clip. The focus outline runs 3 px outside the picture and would be
    // cut off if the clip were still set.
    p.restore();

    if (m_focused) {
        p.setPen(QPen(palette.focusOutline, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area.adjusted(-3, -3, 3, 3), 12, 12);
    }

    if (!m_inputs.showTitle)
        return;
    // The two insets cancel out, so the title starts 8 px below the picture. A card as high as
    // heightFor says then keeps one inset free under the subtitle.
    double y = area.bottom() + inset + titleGap - inset;
    p.setFont(text.titleFont);
    p.setPen(palette.textPrimary);
    p.drawStaticText(QPointF(area.left(), y + (text.titleHeight - text.title.size().height()) / 2), text.title);
    y += text.titleHeight + 2;
    p.setFont(text.subtitleFont);
    p.setPen(palette.textMuted);
    for (const QStaticText &line : text.subtitle) {
        p.drawStaticText(QPointF(area.left(), y + (text.subtitleHeight - line.size().height()) / 2), line);
        y += text.subtitleHeight;
    }
}

// The size in device pixels at which pictures are requested. Once the card is sized it follows the
// same arithmetic as the target in roundedPicture, so a picture delivered at this size needs no
// scaling there. For example, 160 wide with a ratio of 0.8 is 200 high, and at 1.5 device pixels
// that makes 240 by 300.
QSize DesktopMediaCard::pictureSize() const
{
    // Before the card is first sized, the width its owner asked for.
    const double w = (testAttribute(Qt::WA_Resized) ? width() : m_inputs.width) - 2 * inset;
    // No room for a picture yet; the empty size asks for it as stored.
    if (w <= 0)
        return {};
    const QSizeF area(w, w / std::max(m_inputs.aspectRatio, 0.01));
    return (area * devicePixelRatioF()).toSize();
}

const DesktopMediaCard::TextLayout &DesktopMediaCard::textLayout(double width)
{
    // The width is the sole key. Whatever else the texts depend on has to clear m_text, as
    // setInputs and changeEvent do.
    if (m_text.width == width)
        return m_text;
    TextLayout t;
    t.width = width;
    t.titleFont = titleFont(font());
    t.subtitleFont = subtitleFont(font());
    t.titleHeight = QFontMetricsF(t.titleFont).height();
    t.subtitleHeight = QFontMetricsF(t.subtitleFont).height();
    if (m_inputs.showTitle) {
        t.title = shaped(QFontMetricsF(t.titleFont).elidedText(titleText(), Qt::ElideRight, width), t.titleFont);
        t.subtitle = shaped(elidedLines(subtitleText(), t.subtitleFont, width, subtitleLines()), t.subtitleFont);
    }
    t.badge = badgeText();
    if (!t.badge.isEmpty()) {
        t.badgeFont = font();
        t.badgeFont.setPixelSize(11);
        t.badgeFont.setBold(true);
        // At least as wide as the badge is high, 22, so a single digit sits in a circle; a text 30
        // wide gets 40, with 5 px on either side.
        t.badgeWidth = std::max(22.0, QFontMetricsF(t.badgeFont).horizontalAdvance(t.badge) + 10);
        t.badgeText = shaped(t.badge, t.badgeFont);
    }
    t.fallbackFont = font();
    t.fallbackFont.setPixelSize(12);
    t.fallbackLineHeight = QFontMetricsF(t.fallbackFont).height();
    // Both fallbacks are prepared together, because the card switches from one to the other when
    // loading fails, without a new layout.
    t.fallbackName = shaped(fallbackLines(m_inputs.item.name, t.fallbackFont, width), t.fallbackFont);
    t.fallbackPlain = shaped(fallbackLines(QString(), t.fallbackFont, width), t.fallbackFont);
    m_text = std::move(t);
    return m_text;
}

// Kept inside m_text, so new inputs, another width or another font drop the pixmap with the text
// it shows. Colour and device pixel ratio can change without that and are compared here.
const QPixmap &DesktopMediaCard::badgePixmap(const QColor &colour)
{
    TextLayout &t = m_text;
    const qreal dpr = devicePixelRatioF();
    if (!t.badgePixmap.isNull() && t.badgeColour == colour && t.badgePixmap.devicePixelRatio() == dpr)
        return t.badgePixmap;
    const QSizeF size(t.badgeWidth, 22);
    QPixmap pixmap((size * dpr).toSize());
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(QPointF(), size), 11, 11);
    p.setFont(t.badgeFont);
    p.setPen(Qt::white);
    const QSizeF text = t.badgeText.size();
    p.drawStaticText(QPointF((size.width() - text.width()) / 2, (size.height() - text.height()) / 2), t.badgeText);
    p.end();
    t.badgePixmap = pixmap;
    t.badgeColour = colour;
    return t.badgePixmap;
}

// Returns the picture cut to rounded corners at the area's size in device pixels. The card's own
// last result is checked first, then the shared pixmap cache, and the work is done when both miss.
const QPixmap &DesktopMediaCard::roundedPicture(const QImage &image, const QRectF &area)
{
    const qreal dpr = devicePixelRatioF();
    const QSize target = (area.size() * dpr).toSize();
    if (m_scaledKey == image.cacheKey() && m_scaled.size() == target)
        return m_scaled;
    // Shared between the cards showing one picture at one size (a grid often repeats them).
    const QString key = u"tavimo-card:"_qs + QString::number(image.cacheKey()) + u':' + QString::number(target.width())
        + u'x' + QString::number(target.height());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        QImage fitted = image;
        if (image.size() != target) {
            // Cover the area, cropping what overflows (a picture of another size, while the
            // one of this size loads).
            const QSizeF src = image.size();
            // The larger factor covers the whole area. A picture of 400 by 300 for a target of 200
            // by 300 has factors 0.5 and 1, so 1 is used: the middle 200 columns are kept and 100
            // are cut from either side.
            const double s = std::max(target.width() / src.width(), target.height() / src.height());
            const QSizeF shown(target.width() / s, target.height() / s);
            const QRect from(QRectF((src.width() - shown.width()) / 2, (src.height() - shown.height()) / 2,
                                    shown.width(), shown.height())
                                 .toRect());
            fitted = image.copy(from).scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        QImage rounded(target, QImage::Format_ARGB32_Premultiplied);
        rounded.fill(Qt::transparent);
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Filling the shape with the picture as a brush gives smooth corners, unlike a clip. The
        // brush starts at the top left and repeats, so the picture must have exactly the target
        // size by now.
        painter.setBrush(fitted);
        painter.drawRoundedRect(QRectF(QPointF(), QSizeF(target)), cornerRadius * dpr, cornerRadius * dpr);
        painter.end();
        pixmap = QPixmap::fromImage(std::move(rounded));
        // Only a picture of the right size is worth sharing.
        if (image.size() == target)
            QPixmapCache::insert(key, pixmap);
    }
    // Set after the cache steps because the key holds pixels, not the ratio; a shared pixmap gets
    // this card's ratio on its own copy.
    pixmap.setDevicePixelRatio(dpr);
    m_scaled = pixmap;
    m_scaledKey = image.cacheKey();
    return m_scaled;
}

void DesktopMediaCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The picture size follows from the width, so a change of height alone requests nothing.
    m_image.setFillSize(pictureSize());
}

void DesktopMediaCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_text = {};
        m_rest = QPixmap();
    }
}

void DesktopMediaCard::setHighlight(bool hovered, bool focused)
{
    const bool was = highlighted();
    m_hovered = hovered;
    m_focused = focused;
    if (was == highlighted())
        return;
    m_animation->stop();
    // Starts from the current value: a pointer that leaves at 0.4 takes the card from 0.4 back to
    // 0 without a jump.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(highlighted() ? 1.0 : 0.0);
    m_animation->start();
}

void DesktopMediaCard::enterEvent(QEnterEvent *) { setHighlight(true, m_focused); }
void DesktopMediaCard::leaveEvent(QEvent *) { setHighlight(false, m_focused); }

void DesktopMediaCard::focusInEvent(QFocusEvent *event)
{
    // Focus that arrives by keyboard or from a plain setFocus call is shown; focus that returns
    // because the window became active, for instance, is not.
    const bool keyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
                          || event->reason() == Qt::ShortcutFocusReason || event->reason() == Qt::OtherFocusReason;
    setHighlight(m_hovered, keyboard);
}

void DesktopMediaCard::focusOutEvent(QFocusEvent *) { setHighlight(m_hovered, false); }

void DesktopMediaCard::mousePressEvent(QMouseEvent *event)
{
    // Remembers whether the press began on the picture, so that pressing on the title and
    // releasing over the picture does nothing.
    m_pressed = event->button() == Qt::LeftButton && imageRect().contains(event->position());
    event->accept();
}

void DesktopMediaCard::mouseReleaseEvent(QMouseEvent *event)
{
    const bool pressed = std::exchange(m_pressed, false);
    if (pressed && event->button() == Qt::LeftButton && imageRect().contains(event->position()))
        activateAt(event->position());
}

void DesktopMediaCard::activateAt(const QPointF &pos)
{
    // The buttons are live only while the overlay shows them.
    if (highlighted()) {
        // The third button has no action, yet a click on it ends here and does not open the item.
        // The callbacks are copied because one may replace the card's inputs while it runs.
        const std::function<void()> actions[] = {m_inputs.onTogglePlayed, m_inputs.onToggleFavorite, {}};
        for (int i = 0; i < 3; ++i) {
            if (buttonRect(i).contains(pos)) {
                if (const auto action = actions[i])
                    action();
                return;
            }
        }
    }
    if (const auto tap = m_inputs.onTap)
        tap();
}

void DesktopMediaCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        // Return, Enter and Space are used up even without a tap callback; other keys go to the
        // base class.
        if (const auto tap = m_inputs.onTap)
            tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tavimo
