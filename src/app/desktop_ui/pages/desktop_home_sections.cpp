/*
 * Supplies the building blocks of the desktop home: candidate image addresses, library cards in a
 * sideways strip, poster rails, an error banner, a box for empty favourites and the backdrop. The
 * constructors lay out their children from the lists they are given and report clicks through
 * hooks. Image addresses are gathered as ordered lists without repeats, which the library cards
 * take as their candidates. Painting reads the theme palette each time it runs, apart from a few
 * fixed colours such as those of the banner.
 */
#include "app/desktop_ui/pages/desktop_home_sections.h"

#include "app/desktop_ui/pages/desktop_palette_text.h"
#include "ui/components/kit_button.h"
#include "ui/desktop_theme_extension.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tavimo {

std::optional<QString> homeImageUrlById(const std::optional<ServerAccess> &access, const QString &imageType,
                                        const std::optional<QString> &itemId, int maxWidth)
{
    const QString id = itemId.value_or(QString()).trimmed();
    // Without a usable server or id the answer is nullopt, so the callers below can ask for every
    // kind of image without checking first.
    if (!access || !access->adapter || id.isEmpty())
        return std::nullopt;
    return access->adapter->imageUrl(access->session, id, maxWidth, imageType);
}

namespace {
// Adds the trimmed address at the end unless it is missing, blank or already there, so the order
// of calls is the order of the list.
void addUrl(QStringList &list, const std::optional<QString> &url)
{
    if (!url)
        return;
    const QString t = url->trimmed();
    if (!t.isEmpty() && !list.contains(t))
        list << t;
}
} // namespace

QStringList libraryImageCandidates(const std::optional<ServerAccess> &access, const LibraryInfo &library)
{
    QStringList list;
    const QString id = library.id.trimmed();
    if (id.isEmpty())
        return list;
    addUrl(list, homeImageUrlById(access, u"Primary"_qs, id, 900));
    addUrl(list, homeImageUrlById(access, u"Thumb"_qs, id, 900));
    addUrl(list, homeImageUrlById(access, u"Backdrop"_qs, id, 1280));
    addUrl(list, homeImageUrlById(access, u"Banner"_qs, id, 1280));
    return list;
}

QStringList coverImageCandidates(const std::optional<ServerAccess> &access, const MediaItem &item)
{
    QStringList list;
    // Up to seven addresses: three of the item's own, then two each of its parent and its series.
    // An item with neither gives at most three. Where parent and series are the same, the Primary
    // request is made twice and a repeated address is dropped.
    addUrl(list, homeImageUrlById(access, u"Backdrop"_qs, item.id, 640));
    addUrl(list, homeImageUrlById(access, u"Primary"_qs, item.id, 480));
    addUrl(list, homeImageUrlById(access, u"Thumb"_qs, item.id, 480));
    addUrl(list, homeImageUrlById(access, u"Primary"_qs, item.parentId, 480));
    addUrl(list, homeImageUrlById(access, u"Thumb"_qs, item.parentId, 480));
    addUrl(list, homeImageUrlById(access, u"Primary"_qs, item.seriesId, 480));
    addUrl(list, homeImageUrlById(access, u"Backdrop"_qs, item.seriesId, 640));
    return list;
}

QStringList categoryCardCandidates(const std::optional<ServerAccess> &access, const LibraryInfo &library,
                                   const QList<MediaItem> &items)
{
    QStringList list = libraryImageCandidates(access, library);
    // The limit of 12 is tested after each item, so the list can run past it: four library images
    // and seven from the first item make 11, and seven more from the second make 18 before the
    // loop ends. At most eight items are looked at.
    for (const MediaItem &item : items.mid(0, 8)) {
        for (const QString &url : coverImageCandidates(access, item))
            if (!list.contains(url))
                list << url;
        if (list.size() >= 12)
            break;
    }
    return list;
}

// ---- Category card

DesktopCategoryCard::DesktopCategoryCard(QString name, QStringList candidates, std::function<void()> onTap,
                                         QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_image(this), m_onTap(std::move(onTap)),
      m_animation(new QVariantAnimation(this))
{
    // Focus comes by the Tab key only, so a mouse click does not leave the focus outline on the
    // card.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_name);
    m_animation->setDuration(180);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // m_progress runs from 0 at rest to 1 when highlighted and drives both the enlargement and the
    // shadow in paintEvent.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
    m_image.setCandidates(candidates);
}

void DesktopCategoryCard::animateTo(bool highlighted)
{
    m_animation->stop();
    // Starts from the progress reached so far, so turning back halfway does not jump: a card left
    // at 0.4 shrinks from 0.4 to 0.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(highlighted ? 1.0 : 0.0);
    m_animation->start();
}

void DesktopCategoryCard::paintEvent(QPaintEvent *)
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Inset so the enlarged card and its shadow stay inside the widget.
    const QRectF box = QRectF(rect()).adjusted(6, 4, -6, -10);
    // At the strip's widest card the box is 220 by 136. Five percent adds 5.5 px at each side and
    // 3.4 px above and below, within the inset of 6 and 4; the shadow, 6 px lower before scaling,
    // ends 9.7 px below the box, within the 10 left there. A larger factor needs larger insets
    // here and in layoutCards.
    const double scale = 1.0 + 0.05 * m_progress;
    // Moves the origin to the centre and back, so that the card grows evenly on all sides.
    p.translate(box.center());
    p.scale(scale, scale);
    p.translate(-box.center());
    // Drawn before the clip is set, because the shadow lies partly outside the card box.
    if (m_progress > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(desktopAlpha(palette.shadow, 0.9 * m_progress * palette.shadow.alphaF()));
        p.drawRoundedRect(box.translated(0, 6), 8, 8);
    }
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    p.setClipPath(clip);
    // A card with no candidates gets a gradient; one whose image is not there yet, or never
    // arrives, gets the flat colour further down.
    if (m_image.candidates().isEmpty()) {
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, palette.surfaceRaised);
        g.setColorAt(1, palette.surface);
        p.fillRect(box, g);
    } else if (const QImage *img = m_image.image()) {
        // The larger ratio makes the image cover the box, and the middle of it is taken. A 640 by
        // 360 image in a 220 by 136 box gives ratios 0.344 and 0.378; at 0.378 about 582 by 360
        // source pixels are shown, with some 29 cut off at the left and right.
        const double s = std::max(box.width() / img->width(), box.height() / img->height());
        const QSizeF shown(box.width() / s, box.height() / s);
        p.drawImage(box, *img,
                    QRectF((img->width() - shown.width()) / 2, (img->height() - shown.height()) / 2, shown.width(),
                           shown.height()));
    } else {
        p.fillRect(box, palette.surfaceRaised);
    }
    // Clear down to 45% of the height, then darkening to the bottom edge, where the name is
    // written over the picture.
    QLinearGradient shade(box.topLeft(), box.bottomLeft());
    shade.setColorAt(0.45, Qt::transparent);
    shade.setColorAt(1, palette.imageScrim);
    p.fillRect(box, shade);
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    const QFontMetricsF fm(f);
    const QRectF textRect(box.left() + 10, box.bottom() - 8 - fm.height(), box.width() - 20, fm.height());
    const QString text = fm.elidedText(m_name, Qt::ElideRight, textRect.width());
    // A dark copy one pixel lower serves as the shadow of the name, so it has to be drawn first.
    p.setPen(QColor(0, 0, 0, 138));
    p.drawText(textRect.translated(0, 1), Qt::AlignCenter, text);
    p.setPen(palette.textPrimary);
    p.drawText(textRect, Qt::AlignCenter, text);
    if (m_focused) {
        // The outline is centred on the edge of the box; with the clip still on, its outer half
        // would be cut away.
        p.setClipping(false);
        p.setPen(QPen(palette.focusOutline, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 8, 8);
    }
}

void DesktopCategoryCard::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    animateTo(true);
}

void DesktopCategoryCard::leaveEvent(QEvent *)
{
    m_hovered = false;
    // The highlight stays while either hover or focus holds; focusOutEvent makes the matching
    // check on m_hovered.
    if (!m_focused)
        animateTo(false);
}

void DesktopCategoryCard::focusInEvent(QFocusEvent *)
{
    m_focused = true;
    animateTo(true);
}

void DesktopCategoryCard::focusOutEvent(QFocusEvent *)
{
    m_focused = false;
    if (!m_hovered)
        animateTo(false);
}

void DesktopCategoryCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Acts on release and only inside the card, so a press can be abandoned by dragging off. The
    // hook is copied first, which keeps the running function alive if it leads to this card being
    // destroyed.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        if (const auto tap = m_onTap)
            tap();
}

void DesktopCategoryCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        if (const auto tap = m_onTap)
            tap();
        return;
    }
    // Other keys go to QWidget, which ignores them so that they can reach the parent.
    QWidget::keyPressEvent(event);
}

// ---- Category strip

DesktopCategoryStrip::DesktopCategoryStrip(QList<LibraryInfo> libraries,
                                           std::function<QList<MediaItem>(const LibraryInfo &)> homeItems,
                                           std::optional<ServerAccess> access, DesktopUiLanguage language,
                                           std::function<void(const LibraryInfo &)> onOpen, QWidget *parent)
    : QWidget(parent), m_glide(new QVariantAnimation(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new DesktopPaletteText(DesktopUiLanguageX::pick(language, u"Libraries"_qs, u"媒体库"_qs), 20,
                                             DesktopPaletteText::Role::primary, true));
    if (libraries.isEmpty()) {
        column->addWidget(new DesktopPaletteText(DesktopUiLanguageX::pick(language, u"No categories"_qs, u"暂无分类"_qs),
                                                 13, DesktopPaletteText::Role::muted));
        // Leaves m_scroll unset, which is the case centreCard, layoutCards and eventFilter test
        // for.
        return;
    }
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The bar is hidden but still holds the position and range that the glides work with.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The row keeps the size layoutCards gives it instead of being fitted to the viewport, which
    // is what leaves something to scroll.
    m_scroll->setWidgetResizable(false);
    // Wheel events over the cards arrive at the viewport, so the filter sits there and not on the
    // strip.
    m_scroll->viewport()->installEventFilter(this);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    for (int i = 0; i < libraries.size(); ++i) {
        const LibraryInfo library = libraries.at(i);
        const QString name = library.name.trimmed().isEmpty()
                                 ? DesktopUiLanguageX::pick(language, u"Category"_qs, u"分类"_qs)
                                 : library.name;
        auto *card = new DesktopCategoryCard(
            name, categoryCardCandidates(access, library, homeItems ? homeItems(library) : QList<MediaItem>{}),
            [this, i, library, onOpen] {
                // Centring comes before onOpen, so the strip is no longer touched once the hook
                // has run.
                centreCard(i);
                if (onOpen)
                    onOpen(library);
            },
            m_row);
        m_cards << card;
    }
    m_scroll->setWidget(m_row);
    column->addWidget(m_scroll);
    connect(m_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (m_scroll)
            m_scroll->horizontalScrollBar()->setValue(int(std::lround(v.toDouble())));
    });
    // Gives the cards a first size; resizeEvent does it again whenever the strip's width changes.
    layoutCards();
}

// A fifth of the width within limits: 600 px gives 156, 900 gives 180 and 1400 gives 220.
double DesktopCategoryStrip::cardWidthFor(double availableWidth) { return std::clamp(0.2 * availableWidth, 156.0, 220.0); }

// Turns a wheel step into a target and a duration. Only the stronger axis counts, dx on a tie.
// From offset 100 with a maximum of 1000, a dy of 120 gives target 220 in 80 ms; the time is
// capped at 220 ms, reached at about 330 px. There is no glide for a zero step or one that would
// move less than half a pixel, as at either end.
std::optional<DesktopCategoryStrip::Glide> DesktopCategoryStrip::wheelGlide(double offset, double maxOffset, double dx,
                                                                           double dy)
{
    const double delta = std::abs(dy) > std::abs(dx) ? dy : dx;
    if (delta == 0)
        return std::nullopt;
    const double target = std::clamp(offset + delta, 0.0, std::max(0.0, maxOffset));
    const double distance = std::abs(target - offset);
    if (distance < 0.5)
        return std::nullopt;
    return Glide{target, std::clamp(int(std::lround(distance / 1.5)), 1, 220)};
}

// Puts the middle of the card in the middle of the viewport as far as the range allows. The first
// card, 180 wide in a 900 viewport, would need -360 and gets 0. A negative maximum is raised to 0
// because std::clamp requires ordered limits.
double DesktopCategoryStrip::centreTarget(int index, double cardWidth, double viewportWidth, double maxOffset)
{
    return std::clamp(index * (cardWidth + spacing) + cardWidth / 2 - viewportWidth / 2, 0.0, std::max(0.0, maxOffset));
}

void DesktopCategoryStrip::centreCard(int index)
{
    if (!m_scroll)
        return;
    glideTo(centreTarget(index, m_cardWidth, m_scroll->viewport()->width(), m_scroll->horizontalScrollBar()->maximum()),
            centreMs, false);
}

void DesktopCategoryStrip::glideTo(double target, int durationMs, bool linear)
{
    // One animation serves the wheel and the centring. A new glide replaces the running one and
    // starts from where the bar really is, so the strip does not jump.
    m_glide->stop();
    m_glide->setStartValue(double(m_scroll->horizontalScrollBar()->value()));
    m_glide->setEndValue(target);
    m_glide->setDuration(durationMs);
    m_glide->setEasingCurve(linear ? QEasingCurve::Linear : QEasingCurve::OutCubic);
    m_glide->start();
}

void DesktopCategoryStrip::layoutCards()
{
    if (!m_scroll)
        return;
    m_cardWidth = cardWidthFor(width());
    const double h = m_cardWidth / 1.62;
    // The cards' enlargement and shadow need a margin of their own around the card box.
    const int cw = int(std::lround(m_cardWidth)) + 12;
    const int ch = int(std::lround(h)) + 14;
    // Each widget starts 6 px left of its place, which matches the 6 px inset in the card's
    // paintEvent, so the visible boxes stand exactly one spacing apart. The first widget's margin
    // falls outside the row.
    for (int i = 0; i < m_cards.size(); ++i)
        m_cards.at(i)->setGeometry(int(std::lround(i * (m_cardWidth + spacing))) - 6, 0, cw, ch);
    // One gap fewer than cards; the early return in the constructor ensures that there is at least
    // one card here.
    const int total = int(std::lround(m_cards.size() * m_cardWidth + (m_cards.size() - 1) * spacing));
    m_row->resize(total, ch);
    m_scroll->setFixedHeight(ch);
}

void DesktopCategoryStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCards();
}

bool DesktopCategoryStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Pixel deltas where the device gives them, else the wheel's angle as pixels; both negated so
        // that turning the wheel down moves the strip on.
        const QPoint px = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
        QScrollBar *bar = m_scroll->horizontalScrollBar();
        // During a glide the next step counts from its target, not from the current position, so
        // quick turns add up: halfway to 120, a further step of 120 aims at 240.
        const double from = m_glide->state() == QAbstractAnimation::Running ? m_glide->endValue().toDouble()
                                                                              : double(bar->value());
        if (const auto glide = wheelGlide(from, bar->maximum(), -px.x(), -px.y()))
            glideTo(glide->target, glide->durationMs, true);
        // Taken even when no glide results, so the scroll area does not scroll by its own rules on
        // top of this.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- View all

DesktopViewAllLink::DesktopViewAllLink(QString text, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_onTap(std::move(onTap))
{
    setAttribute(Qt::WA_Hover);
    // Without a hook the link is still drawn, but the cursor does not promise a click.
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The size is fixed to this hint, so the font must be the 13 px one that paintEvent uses or the
// text would not fit.
QSize DesktopViewAllLink::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(13);
    const QFontMetrics fm(f);
    return {fm.horizontalAdvance(m_text) + 4, fm.height() + 4};
}

void DesktopViewAllLink::paintEvent(QPaintEvent *)
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    QPainter p(this);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(m_hovered ? palette.accent : palette.link);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

void DesktopViewAllLink::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void DesktopViewAllLink::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void DesktopViewAllLink::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        if (const auto tap = m_onTap)
            tap();
}

// ---- Poster rail

DesktopPosterRail::DesktopPosterRail(DesktopPosterRailInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs))
{
    const DesktopUiLanguage lang = m_inputs.language;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The media cards have a margin of their own, so it is taken off here to leave 16 px between
    // the header and the visible card.
    column->setSpacing(16 - DesktopMediaCard::inset);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    const QString title = m_inputs.title.trimmed().isEmpty() ? DesktopUiLanguageX::pick(lang, u"Section"_qs, u"分区"_qs)
                                                             : m_inputs.title;
    header->addWidget(new DesktopPaletteText(title, 20, DesktopPaletteText::Role::primary, true), 1);
    m_viewAll = new DesktopViewAllLink(DesktopUiLanguageX::pick(lang, u"View all"_qs, u"查看全部"_qs), m_inputs.onViewAll);
    header->addWidget(m_viewAll);
    column->addLayout(header);

    // Loading wins over items already given. A message takes the place of the whole rail, and no
    // cards are made.
    if (m_inputs.loading)
        m_message = DesktopUiLanguageX::pick(lang, u"Loading..."_qs, u"加载中..."_qs);
    else if (m_inputs.items.isEmpty())
        m_message = DesktopUiLanguageX::pick(lang, u"No media found"_qs, u"暂无内容"_qs);
    if (!m_message.isEmpty()) {
        auto *text = new DesktopPaletteText(m_message, 13, DesktopPaletteText::Role::muted, false, Qt::AlignCenter);
        // The message is as high as the rail's set height, which limits how far the content below
        // moves when cards take its place.
        text->setFixedHeight(m_inputs.railHeight);
        column->addWidget(text);
        return;
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    auto *row = new QWidget;
    row->setAutoFillBackground(false);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(-DesktopMediaCard::inset + DesktopMediaCard::inset, 0, 0, 0);
    // Two card margins meet between neighbours, so both are taken off to keep the visible gap at
    // 16 px.
    rowLayout->setSpacing(16 - 2 * DesktopMediaCard::inset);
    // The given width is that of the visible card; the widget needs its margin on both sides as
    // well.
    const int cardWidth = int(std::lround(m_inputs.cardWidth)) + 2 * DesktopMediaCard::inset;
    for (const MediaItem &item : std::as_const(m_inputs.items)) {
        DesktopMediaCardInputs c;
        c.item = item;
        c.access = m_inputs.access;
        // The callbacks hold copies of the hook and the item and do not depend on the rail.
        // Without a hook the card has no tap action.
        if (const auto open = m_inputs.onOpen)
            c.onTap = [open, item] { open(item); };
        // Called now, once for each item, to obtain the card's action, whereas toggleFavorite
        // below is called only on the click.
        if (m_inputs.playedAction)
            c.onTogglePlayed = m_inputs.playedAction(item);
        if (const auto toggle = m_inputs.toggleFavorite)
            c.onToggleFavorite = [toggle, id = item.id] { toggle(id); };
        c.width = cardWidth;
        c.aspectRatio = m_inputs.aspectRatio;
        c.showProgress = m_inputs.showProgress;
        c.showTitle = true;
        c.showBadge = m_inputs.showBadge;
        c.isFavorite = m_inputs.isFavorite && m_inputs.isFavorite(item.id);
        // Without these hooks the title and subtitle keep the defaults of the card's inputs.
        if (m_inputs.titleOf)
            c.title = m_inputs.titleOf(item);
        if (m_inputs.subtitleOf)
            c.subtitle = m_inputs.subtitleOf(item);
        c.subtitleMaxLines = m_inputs.subtitleLines;
        auto *card = new DesktopMediaCard(std::move(c));
        card->setFixedSize(card->sizeHint());
        rowLayout->addWidget(card);
        m_cards << card;
    }
    rowLayout->addStretch(1);
    scroll->setWidget(row);
    scroll->setWidgetResizable(false);
    // The scroll area does not resize its widget, so the row has to take its full width itself,
    // after the last card is in.
    row->adjustSize();
    // railHeight is a minimum: with 280 set and a row 290 high the rail becomes 300.
    scroll->setFixedHeight(std::max(m_inputs.railHeight, row->sizeHint().height() + 10));
    column->addWidget(scroll);
}

// ---- Error banner

DesktopErrorBanner::DesktopErrorBanner(const QString &message, std::function<void()> onRetry,
                                       DesktopUiLanguage language, QWidget *parent)
    : QWidget(parent), m_message(message)
{
    auto *row = new QHBoxLayout(this);
    // Leaves room for the sign that paintEvent draws from x = 14 to 32; the text starts at 34.
    // Moving the one means moving the other.
    row->setContentsMargins(14 + 20, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(new DesktopPaletteText(message, 13, DesktopPaletteText::Role::primary, false,
                                          Qt::AlignLeft | Qt::AlignVCenter, 2),
                   1);
    auto *retry = new KitButton(DesktopUiLanguageX::pick(language, u"Retry"_qs, u"重试"_qs), KitButton::Kind::Outlined);
    retry->setObjectName(u"desktopErrorRetry"_qs);
    connect(retry, &QPushButton::clicked, this, [onRetry] {
        if (onRetry)
            onRetry();
    });
    row->addWidget(retry);
}

void DesktopErrorBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The alpha comes first in these values: the border is 40% opaque and the fill about 16%, so
    // the background shows through.
    p.setPen(QPen(QColor::fromRgba(0x66FF7F7F), 1));
    p.setBrush(QColor::fromRgba(0x29FF5A5A));
    // Half a pixel in from the edge, the 1 px border falls on whole pixels and is not cut off at
    // the sides.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // Warning sign: a triangle with an exclamation mark.
    const QRectF icon(14, height() / 2.0 - 9, 18, 18);
    QPainterPath tri;
    tri.moveTo(icon.center().x(), icon.top() + 1);
    tri.lineTo(icon.right(), icon.bottom() - 1);
    tri.lineTo(icon.left(), icon.bottom() - 1);
    tri.closeSubpath();
    const QColor c = QColor::fromRgba(0xFFFFB3B3);
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tri);
    p.drawLine(QPointF(icon.center().x(), icon.top() + 7), QPointF(icon.center().x(), icon.top() + 11.5));
    // The round cap of the pen turns this single point into the dot of the exclamation mark.
    p.drawPoint(QPointF(icon.center().x(), icon.top() + 14));
}

// ---- Favourites empty box

DesktopFavoritesEmptyBox::DesktopFavoritesEmptyBox(DesktopUiLanguage language, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 30, 20, 30);
    column->setSpacing(8);
    column->addWidget(new DesktopPaletteText(DesktopUiLanguageX::pick(language, u"No favorites yet"_qs, u"还没有收藏"_qs),
                                             18, DesktopPaletteText::Role::primary, true));
    column->addWidget(new DesktopPaletteText(
        DesktopUiLanguageX::pick(language, u"Tap heart on cards from Home to collect favorites here."_qs,
                                 u"在主页卡片点击爱心，就会出现在这里"_qs),
        13, DesktopPaletteText::Role::muted, false, Qt::AlignLeft | Qt::AlignVCenter, 2));
}

void DesktopFavoritesEmptyBox::paintEvent(QPaintEvent *)
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette.border, 1));
    // The fill is thinned so that the page behind still shows; the border keeps its full palette
    // colour.
    p.setBrush(desktopAlpha(palette.surface, 0.65));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// Paints over r with the palette found at context, which is used for nothing else. The two circles
// reach beyond r, 80 px to the left and 60 to the right, and are not clipped here. The painter's
// pen, brush and antialiasing are left changed, so a caller that draws on must set or restore its
// own.
void paintDesktopDecorativeBackground(QPainter &p, const QRectF &r, const QWidget *context)
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(context);
    QLinearGradient wash(r.topLeft(), r.bottomLeft());
    wash.setColorAt(0, desktopAlpha(palette.background, 0.12));
    wash.setColorAt(1, Qt::transparent);
    p.fillRect(r, wash);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(desktopAlpha(palette.accent, 0.06));
    p.drawEllipse(QRectF(r.left() - 80, r.top() - 70, 260, 260));
    p.setBrush(desktopAlpha(palette.accent, 0.04));
    p.drawEllipse(QRectF(r.right() + 60 - 220, r.top() + 120, 220, 220));
}

} // namespace tavimo
