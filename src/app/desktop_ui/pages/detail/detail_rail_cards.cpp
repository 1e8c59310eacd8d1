/*
 * Paints the cards of the detail rails and drives their hover scaling and picture loading. The
 * base card's paint handler scales the painter about the card's centre and then hands it to the
 * subclass's paintCard, so the picture, outline and texts grow together. Season and episode cards
 * work through an ordered list of candidate URLs, while person and similar cards hold a single
 * URL; in both cases the load starts from the first paint, not from the constructor. Each
 * paintCard lays its parts out from fixed offsets, so the card sizes given to the base constructor
 * and the boxes drawn must change together.
 */
#include "app/desktop_ui/pages/detail/detail_rail_cards.h"

#include "app/desktop_ui/pages/detail/detail_hover_fade.h"
#include "app/desktop_ui/pages/detail/detail_painting.h"
#include "app/desktop_ui/pages/detail/detail_section_rules.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

namespace tavimo {

namespace {

using detail_painting::drawAvatarFallback;
using detail_painting::drawCoverFilling;

// There is no blur: the shadow is the shape itself, moved down and filled at 60% of the colour's
// own alpha, so an alpha of 0.5 is painted at 0.3. Call it before filling the shape, or it covers
// the shape's lower part.
void fillShadow(QPainter &p, const QPainterPath &shape, const QColor &shadow, double down)
{
    QColor soft = shadow;
    soft.setAlphaF(shadow.alphaF() * 0.6);
    p.fillPath(shape.translated(0, down), soft);
}

// The card's rounded shape, its soft shadow already painted below it.
QPainterPath shadowedShape(QPainter &p, const QRectF &box, double radius, const QColor &shadow, double down)
{
    // The returned path is reused by the callers as the clip for the picture and, on most cards,
    // as the outline, so all of them follow the same corners.
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    fillShadow(p, shape, shadow, down);
    return shape;
}

// A picture that loads once, clipped to the card's shape: drawn once it has loaded; the fallback
// once it has failed or there is none; nothing while it loads.
template <typename Fallback>
void drawPictureOr(QPainter &p, const CoverPicture &picture, const QPainterPath &shape, const QRectF &box,
                   Fallback fallback)
{
    // The clip has to be undone before returning, because callers go on to draw outlines, pills
    // and texts that reach beyond the shape.
    p.save();
    p.setClipPath(shape);
    const CoverPicture::State state = picture.state();
    if (state == CoverPicture::State::Loaded)
        drawCoverFilling(p, picture.image(), box);
    else if (state != CoverPicture::State::Loading)
        fallback();
    p.restore();
}

// The gradient box with an outlined picture icon of 28.
void drawFallbackImage(QPainter &p, const QRectF &box, const EpisodeDetailColors &c)
{
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, c.placeholderStart);
    g.setColorAt(1, c.placeholderEnd);
    p.fillRect(box, g);
    // Half of 28 is 14, so the icon sits centred. In the 122 by 172 box at (1, 1) the centre is
    // (62, 87) and the icon starts at (48, 73).
    const QRectF icon(box.center() - QPointF(14, 14), QSizeF(28, 28));
    p.save();
    p.setPen(QPen(c.textMuted, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The frame is 22 wide and 18 high. The ridge points below are offsets from its edges and run
    // left to right at 2, 9, 14, 17 and 21 from the frame's left edge.
    const QRectF frame = icon.adjusted(3, 5, -3, -5);
    p.drawRoundedRect(frame, 2, 2);
    p.drawEllipse(QPointF(frame.left() + 6, frame.top() + 5), 1.8, 1.8);
    p.drawPolyline(QPolygonF{QPointF(frame.left() + 2, frame.bottom() - 2), QPointF(frame.left() + 9, frame.top() + 9),
                             QPointF(frame.left() + 14, frame.bottom() - 5),
                             QPointF(frame.right() - 5, frame.top() + 8), QPointF(frame.right() - 1, frame.bottom() - 2)});
    p.restore();
}

// Draws text from the top of the rect, on one elided line or wrapped over up to `lines` lines. The
// painter keeps the font and pen set here, so code that draws afterwards has to choose its own.
void drawLine(QPainter &p, const QRectF &rect, const QString &text, int px, QFont::Weight weight, const QColor &color,
              Qt::Alignment align, int lines = 1)
{
    QFont f = p.font();
    f.setPixelSize(px);
    f.setWeight(weight);
    p.setFont(f);
    p.setPen(color);
    const QFontMetrics fm(f);
    if (lines <= 1) {
        p.drawText(rect, align | Qt::AlignTop, fm.elidedText(text, Qt::ElideRight, int(rect.width())));
        return;
    }
    // Wrap to the line budget, the last line cut with an ellipsis.
    QStringList out;
    QString rest = text;
    // This loop makes at most lines - 1 lines and leaves the remainder for the elided last one.
    // With a budget of two it runs once.
    while (!rest.isEmpty() && out.size() < lines - 1) {
        int n = rest.size();
        // Shortens the line one character at a time until it fits. It stops at one character even
        // if that is too wide, so each pass consumes something and the loop ends.
        while (n > 1 && fm.horizontalAdvance(rest.left(n)) > rect.width())
            --n;
        if (n < rest.size()) {
            // Prefers to break after the last space that fits. If "More Like T" is what fits of
            // "More Like This", the space is at 9, n becomes 10, and the lines are "More Like" and
            // "This". Text without a space is cut where the width ends.
            const int space = rest.left(n).lastIndexOf(u' ');
            if (space > 0)
                n = space + 1;
        }
        out << rest.left(n).trimmed();
        rest = rest.mid(n);
    }
    if (!rest.isEmpty())
        out << fm.elidedText(rest.trimmed(), Qt::ElideRight, int(rect.width()));
    // The line breaks are already in the text and no word-wrap flag is passed, so the painter does
    // not wrap the lines a second time.
    p.drawText(rect, align | Qt::AlignTop, out.join(u'\n'));
}

// The first candidate that loads; the fallback once every candidate has failed.
void drawCandidateOrFallback(QPainter &p, const DetailCandidatePicture &picture, const QRectF &box,
                             const EpisodeDetailColors &c)
{
    // While a candidate is loading, or a failed one waits for its successor, neither branch draws,
    // so the placeholder does not flash between attempts. The caller sets the clip.
    if (picture.current().state() == CoverPicture::State::Loaded && !picture.exhausted())
        drawCoverFilling(p, picture.current().image(), box);
    else if (picture.exhausted())
        drawFallbackImage(p, box, c);
}

} // namespace

// The animation only requests repaints. The widget keeps its fixed size, so hovering never
// disturbs the strip's layout or the neighbouring cards.
DetailRailCard::DetailRailCard(QSize size, double hoverScale, bool easeOut, std::function<void()> onTap,
                               QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_scale(new QVariantAnimation(this)), m_hoverScale(hoverScale)
{
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_scale->setDuration(130);
    m_scale->setEasingCurve(easeOut ? QEasingCurve::OutCubic : QEasingCurve::Linear);
    m_scale->setStartValue(1.0);
    m_scale->setEndValue(1.0);
    connect(m_scale, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// An empty callback is allowed and makes the tap do nothing.
void DetailRailCard::click()
{
    if (m_onTap)
        m_onTap();
}

void DetailRailCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The animation's value counts only while it runs. At rest the scale follows m_hovered alone,
    // which lets a card become hovered without an animation and still be drawn at its full hover
    // scale.
    const double scale = m_scale->state() == QAbstractAnimation::Running ? m_scale->currentValue().toDouble()
                                                                          : (m_hovered ? m_hoverScale : 1.0);
    if (scale != 1.0) {
        // Moving the origin to the centre and back keeps the centre fixed. On a card 124 wide at
        // 1.02, x = 62 stays put and x = 0 moves to -1.24; without the two translations the card
        // would grow only to the right and down.
        const QPointF c = QRectF(rect()).center();
        p.translate(c);
        p.scale(scale, scale);
        p.translate(-c);
    }
    paintCard(p);
}

void DetailRailCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    // Starting a running animation has no effect, so one still shrinking the card is stopped
    // first. On a fresh card nothing restarts it, and the paint falls back to the resting hover
    // scale.
    m_scale->stop();
    // A card just built under the pointer takes over its predecessor's hover as it was.
    if (!m_fresh) {
        m_scale->setStartValue(1.0);
        m_scale->setEndValue(m_hoverScale);
        m_scale->start();
    }
    // Needed for the fresh card, where no animation runs to request the repaint.
    update();
}

// Runs the scale back from the hover value to 1.0. m_hovered is cleared at once, so borders that
// depend on hover change on the next paint while the size is still shrinking.
void DetailRailCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    m_scale->stop();
    m_scale->setStartValue(m_hoverScale);
    m_scale->setEndValue(1.0);
    m_scale->start();
    update();
}

void DetailRailCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A card built under a resting pointer (the page rebuilt, the rail scrolled a new card in)
    // starts hovered and already scaled, as the card it replaced was.
    m_fresh = true;
    QPointer<DetailRailCard> self(this);
    // The zero timer fires after the current event has been handled. An enter event arriving
    // before then finds m_fresh set and skips the animation; if none came, the pointer position is
    // checked here. Clearing m_fresh last makes later enters animate normally.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (!self->m_hovered && DetailHoverFade::pointerOver(self)) {
            self->m_hovered = true;
            self->update();
        }
        self->m_fresh = false;
    });
}

// The release must happen inside the card, so pressing and then dragging off cancels the tap.
void DetailRailCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

DetailCandidatePicture::DetailCandidatePicture(QWidget *owner, QStringList candidates)
    : m_owner(owner), m_picture(owner)
{
    // Blank entries are dropped and the rest trimmed with their order kept, so m_index counts only
    // usable URLs. If nothing remains, exhausted() is true from the start.
    for (const QString &url : candidates) {
        if (!url.trimmed().isEmpty())
            m_candidates << url.trimmed();
    }
}

// The first test covers an empty list. The second needs the last candidate to have failed: with
// three URLs, a failure at index 0 or 1 still leaves one to try, while a failure at index 2 ends
// the search.
bool DetailCandidatePicture::exhausted() const
{
    return m_index >= m_candidates.size()
           || (m_picture.state() == CoverPicture::State::Failed && m_index >= m_candidates.size() - 1);
}

// Also true before the first paint and between a failure and the next attempt, since a candidate
// is still left to try.
bool DetailCandidatePicture::loading() const
{
    return !exhausted() && m_picture.state() != CoverPicture::State::Loaded;
}

void DetailCandidatePicture::onPaint()
{
    // The first paint means the card came into view: only then does its picture load.
    if (!m_started) {
        m_started = true;
        if (!m_candidates.isEmpty())
            m_picture.setUrl(m_candidates.first());
    }
    // Failures are noticed during painting. m_advancePending lets only one step be queued at a
    // time; otherwise two paints before the timer fires would raise the index twice and skip a
    // candidate.
    if (m_picture.state() != CoverPicture::State::Failed || exhausted() || m_advancePending)
        return;
    m_advancePending = true;
    QPointer<QWidget> owner(m_owner);
    // The switch waits for the event loop, so the URL is not replaced in the middle of a paint.
    // The owner is the timer's context and is checked again, because this object lives inside the
    // card and goes with it.
    QTimer::singleShot(0, m_owner, [this, owner] {
        if (!owner)
            return;
        // The index stays in range: a failed picture that is not exhausted has m_index below the
        // last position. The update afterwards leads back into onPaint, which can then notice the
        // next failure.
        ++m_index;
        m_advancePending = false;
        m_picture.setUrl(m_candidates.value(m_index));
        owner->update();
    });
}

DetailSeasonCard::DetailSeasonCard(const MediaItem &season, QString label, QStringList candidates, bool selected,
                                   std::function<void()> onTap, QWidget *parent)
    : DetailRailCard(QSize(124, 204), 1.02, false, std::move(onTap), parent), m_label(std::move(label)),
      m_selected(selected), m_picture(this, std::move(candidates))
{
    setObjectName(u"seasonCard:"_qs + season.id);
    setAccessibleName(m_label);
}

void DetailSeasonCard::paintCard(QPainter &p)
{
    const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
    m_picture.onPaint();
    // The inset of 1 leaves room for the 2-wide outline, which is centred on the path and reaches
    // one pixel to each side. The picture ends at y = 173 and the label row runs from 182 to 202
    // of 204.
    const QRectF box(1, 1, 122, 172);
    const QPainterPath shape = shadowedShape(p, box, 10, c.shadow, 3);
    p.save();
    p.setClipPath(shape);
    drawCandidateOrFallback(p, m_picture, box, c);
    // Dropping the clip first matters, because it would cut off the outer half of the outline.
    p.restore();
    // Selection takes precedence, so hovering a selected card does not change its border.
    if (m_selected)
        p.setPen(QPen(c.accent, 2));
    else
        p.setPen(QPen(hovered() ? c.borderHover : c.border, 1));
    p.drawPath(shape);
    drawLine(p, QRectF(0, 182, 124, 20), m_label, 12, m_selected ? QFont::Bold : QFont::DemiBold,
             m_selected ? c.textPrimary : c.textSecondary, Qt::AlignLeft);
}

DetailEpisodeCard::DetailEpisodeCard(const MediaItem &episode, DesktopUiLanguage language, QStringList candidates,
                                     bool isCurrent, std::function<void()> onTap, QWidget *parent)
    : DetailRailCard(QSize(200, 140), 1.02, false, std::move(onTap), parent),
      m_label(detail_sections::episodeListLabel(episode, language)), m_language(language), m_current(isCurrent),
      m_picture(this, std::move(candidates))
{
    setObjectName(u"episodeCard:"_qs + episode.id);
    setAccessibleName(m_label);
}

QString DetailEpisodeCard::badge() const
{
    return m_current ? DesktopUiLanguageX::pick(m_language, u"Now"_qs, u"当前"_qs) : QString();
}

void DetailEpisodeCard::paintCard(QPainter &p)
{
    const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
    m_picture.onPaint();
    // On the 200 by 140 card this spans 1 to 199 across and 1 to 137 down. The shadow, 2 lower,
    // ends at 139 and still fits.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
    const QPainterPath shape = shadowedShape(p, box, 8, c.shadow, 2);
    p.save();
    p.setClipPath(shape);
    drawCandidateOrFallback(p, m_picture, box, c);
    // Darkens the bottom 36 pixels, from clear at y = 101 to an alpha of 183 at y = 137, so the
    // white label stands out from the picture. It is painted inside the clip to follow the rounded
    // corners.
    const QRectF band(box.left(), box.bottom() - 36, box.width(), 36);
    QLinearGradient g(band.topLeft(), band.bottomLeft());
    g.setColorAt(0, QColor(0, 0, 0, 0));
    g.setColorAt(1, QColor(0, 0, 0, int(255 * 0.72)));
    p.fillRect(band, g);
    drawLine(p, band.adjusted(8, 10, -8, 0), m_label, 13, m_current ? QFont::Bold : QFont::Medium, Qt::white,
             Qt::AlignLeft);
    if (m_current) {
        QFont f = p.font();
        f.setPixelSize(10);
        f.setWeight(QFont::Bold);
        const QString text = badge();
        // The pill is measured from its text because the wording depends on the language: 6 pixels
        // of room at each side and 2 above and below. Its right edge stays at 191 and it grows to
        // the left.
        const QSizeF size(QFontMetricsF(f).horizontalAdvance(text) + 12, QFontMetricsF(f).height() + 4);
        const QRectF pill(box.right() - 8 - size.width(), box.top() + 8, size.width(), size.height());
        QPainterPath pillShape;
        pillShape.addRoundedRect(pill, 4, 4);
        p.fillPath(pillShape, c.accent);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, text);
    }
    p.restore();
    if (m_current) {
        p.setPen(QPen(c.accent, 2));
        p.drawPath(shape);
    }
}

DetailPersonCard::DetailPersonCard(const MediaPerson &person, QString pictureUrl, DesktopUiLanguage language,
                                   std::function<void()> onTap, QWidget *parent)
    : DetailRailCard(QSize(124, 236), 1.02, true, std::move(onTap), parent), m_person(person), m_picture(this)
{
    setObjectName(u"personCard:"_qs + person.id);
    // The role is split first, since the line shown is built from the role text while the voice
    // flag gets a row of its own.
    const detail_sections::PersonRoleParts parts = detail_sections::resolveRoleParts(person.role);
    m_roleLine = detail_sections::roleLine(person, parts.roleText, language);
    m_voice = parts.isVoice;
    setAccessibleName(name());
    m_pendingUrl = pictureUrl.trimmed();
}

QString DetailPersonCard::name() const { return detail_sections::nameOrDash(m_person.name); }

void DetailPersonCard::paintCard(QPainter &p)
{
    // Taking the URL also empties the field, so setUrl runs on the first paint and later repaints
    // skip it.
    if (!m_pendingUrl.isEmpty())
        m_picture.setUrl(std::exchange(m_pendingUrl, QString()));
    const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
    const QRectF box(1, 1, 122, 172);
    const QPainterPath shape = shadowedShape(p, box, 10, c.shadow, 3);
    drawPictureOr(p, m_picture, shape, box, [&] { drawAvatarFallback(p, box, m_person.name, c); });
    p.setPen(QPen(hovered() ? c.borderHover : c.border, 1));
    p.drawPath(shape);
    // The rows flow down from here: name at 184, role at 204, voice note at 220. Without a role
    // the voice note moves up to 204, leaving no gap.
    double y = 184;
    drawLine(p, QRectF(0, y, 124, 18), name(), 13, QFont::DemiBold, c.textPrimary, Qt::AlignHCenter);
    y += 20;
    if (!m_roleLine.isEmpty()) {
        drawLine(p, QRectF(0, y, 124, 16), m_roleLine, 11, QFont::Normal, c.textSecondary, Qt::AlignHCenter);
        y += 16;
    }
    if (m_voice)
        drawLine(p, QRectF(0, y, 124, 14), u"(voice)"_qs, 10, QFont::Normal, c.textMuted, Qt::AlignHCenter);
}

DetailSimilarCard::DetailSimilarCard(const MediaItem &item, std::optional<QString> posterUrl,
                                     std::function<void()> onTap, QWidget *parent)
    : DetailRailCard(QSize(140, 258), 1.03, true, std::move(onTap), parent),
      m_name(detail_sections::nameOrDash(item.name)), m_badge(detail_sections::badgeText(item)), m_picture(this)
{
    setObjectName(u"similarCard:"_qs + item.id);
    setAccessibleName(m_name);
    // A missing poster and a blank one end up the same: an empty string, for which no load is
    // started.
    m_pendingUrl = posterUrl.value_or(QString()).trimmed();
}

void DetailSimilarCard::paintCard(QPainter &p)
{
    if (!m_pendingUrl.isEmpty())
        m_picture.setUrl(std::exchange(m_pendingUrl, QString()));
    const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
    // No inset is needed here, as this card draws no outline around its picture.
    const QRectF box(0, 0, 140, 210);
    const QPainterPath shape = shadowedShape(p, box, 10, c.shadow, 3);
    drawPictureOr(p, m_picture, shape, box, [&] { drawFallbackImage(p, box, c); });
    if (!m_badge.isEmpty()) {
        QFont f = p.font();
        f.setPixelSize(11);
        f.setWeight(QFont::ExtraBold);
        // The minimum width equals the height of 24, so with a corner radius of 12 a short badge
        // becomes a circle. Text 30 wide gives a pill of 42, from x = 90 to 132.
        const double w = std::max(24.0, QFontMetricsF(f).horizontalAdvance(m_badge) + 12);
        const QRectF pill(box.right() - 8 - w, 8, w, 24);
        QPainterPath pillShape;
        pillShape.addRoundedRect(pill, 12, 12);
        fillShadow(p, pillShape, c.shadow, 2);
        p.fillPath(pillShape, c.success);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, m_badge);
    }
    drawLine(p, QRectF(0, 220, 140, 36), m_name, 12, QFont::DemiBold, c.textPrimary, Qt::AlignHCenter, 2);
}

} // namespace tavimo
