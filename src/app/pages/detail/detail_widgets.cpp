/*
 * Draws and assembles the building blocks of the detail pages: pictures, glass panels, tappable
 * cards, shaded rows, hover scaling, labels, buttons and choice sheets. The widget classes do
 * their own painting and sizing, while the functions in `detail_view` put them together and hand
 * ownership on through Qt parents. A faded row shows the layering: each item first gets its hover
 * effect, the items go into a scrolling row, and that row goes under the shaded overlay. What must
 * outlive a page rebuild, such as a kept plugin slot or the last button contents, is stored by the
 * caller and passed in by reference. Callbacks that may run late hold guarded pointers to the page
 * and navigator.
 */
#include "app/pages/detail/detail_widgets.h"

#include "app/pages/detail/detail_action_button.h"
#include "app/pages/detail/detail_formatters.h"
#include "app/pages/plugins/plugin_host_services.h"
#include "app/pages/plugins/plugin_slot_area.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/backdrop_blur.h"
#include "ui/components/bottom_sheet.h"
#include "ui/components/exec_dialog_answer.h"
#include "server_api/services/chapter_info.h"
#include "server_api/services/ticks.h"
#include "ui/components/flow_layout.h"
#include "ui/components/frosted_card.h"
#include "ui/components/material_icons.h"
#include "ui/components/pointer_rest.h"
#include "ui/components/pull_to_refresh.h"
#include "ui/components/snack_bar.h"
#include "ui/components/style_colors.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <memory>

namespace tavimo {

// An aspect of 0 or less means no fixed ratio: the height then follows the ordinary widget rules
// and the size hint falls back to 320 by 180.
DetailPicture::DetailPicture(std::optional<QString> url, double aspect, double radius, QWidget *parent)
    : QWidget(parent), m_picture(this), m_aspect(aspect), m_radius(radius)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask the size policy before they call heightForWidth, so the flag must agree with the
    // hasHeightForWidth override.
    policy.setHeightForWidth(aspect > 0);
    setSizePolicy(policy);
    // An empty address is turned into no address here, so the picture holder is never asked to
    // load an empty string.
    m_picture.setUrl(url && !url->isEmpty() ? url : std::nullopt);
}

// The result is cut down, not rounded: width 100 at aspect 1.5 gives 66. DetailGlassPanel rounds
// the same case to 67, so a picture and a panel of equal ratio can differ by one pixel.
int DetailPicture::heightForWidth(int width) const
{
    return m_aspect > 0 ? int(width / m_aspect) : QWidget::heightForWidth(width);
}

// The hint keeps the ratio at a nominal width of 320; aspect 2 gives 320 by 160.
QSize DetailPicture::sizeHint() const
{
    return m_aspect > 0 ? QSize(320, int(320 / m_aspect)) : QSize(320, 180);
}

// Only a repaint is needed, because the filter is applied while painting. The grey copy stays
// valid across filter changes, since it depends on the image alone.
void DetailPicture::setToneFilter(HeaderToneFilter filter)
{
    m_filter = filter;
    update();
}

// Everything is drawn through a rounded clip, which also cuts off the parts of the picture that
// reach beyond the box.
void DetailPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.setClipPath(clip);
    const QImage &image = m_picture.image();
    // Either condition alone gives the placeholder, so it also covers the time before the first
    // image is there.
    if (image.isNull() || m_picture.state() == CoverPicture::State::Failed) {
        p.fillRect(rect(), QColor(0, 0, 0, 66));
        return;
    }
    // Cover the box, cropping the overflow evenly.
    const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    // For a box of 300 by 200 and an image of 400 by 400, the scaled size is 300 by 300 and the
    // target starts at (0, -50), so 50 is lost at the top and 50 at the bottom.
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    if (m_filter.kind == HeaderToneFilter::Kind::Greyscale) {
        // Converting to grey touches the whole image, so it is done once per image and not on each
        // paint. QImage's cache key changes when the image is replaced or altered, which makes the
        // copy be built anew.
        if (m_greyKey != image.cacheKey()) {
            m_grey = HeaderToneFilter::greyscale(image);
            m_greyKey = image.cacheKey();
        }
        p.drawImage(target, m_grey);
        return;
    }
    p.drawImage(target, image);
    if (m_filter.kind == HeaderToneFilter::Kind::Blend) {
        // The mode blends the colour with the picture already painted, so this must come after
        // drawImage. The painter ends with this method, so the mode needs no reset.
        p.setCompositionMode(m_filter.mode);
        p.fillRect(target, m_filter.color);
    }
}

// Adding the child to the layout makes it a child of the panel, which deletes it along with
// itself.
DetailGlassPanel::DetailGlassPanel(QWidget *child, bool blur, int padding, double radius, QWidget *parent)
    : QWidget(parent), m_blur(blur), m_radius(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(child);
}

// Besides storing the ratio, this updates the size policy and calls updateGeometry, so that the
// surrounding layout asks for the height again.
void DetailGlassPanel::setAspect(double aspect)
{
    m_aspect = aspect;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(aspect > 0);
    setSizePolicy(policy);
    updateGeometry();
}

int DetailGlassPanel::heightForWidth(int width) const
{
    return m_aspect > 0 ? qRound(width / m_aspect) : QWidget::heightForWidth(width);
}

void DetailGlassPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Layouts around the panel need not honour a height for a width; a minimum height does.
    if (m_aspect > 0) {
        // The same formula as heightForWidth, so both ways to the height agree: width 300 at
        // aspect 1.5 gives 200.
        const int height = qRound(width() / m_aspect);
        // A new minimum height makes the layout run again and may resize the panel, so it is set
        // only when it differs; that lets the chain of resizes come to rest.
        if (minimumHeight() != height)
            setMinimumHeight(height);
    }
}

void DetailGlassPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border line on the outermost pixels. On the bare
    // rectangle half of the line would fall outside the widget and be cut.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, m_radius, m_radius);
    // The blur comes first because the translucent fill and border go over it. A panel painted
    // while a capture is running skips its blur, so a capture does not start another one; fill and
    // border are still drawn.
    if (m_blur && !BackdropBlur::capturing())
        BackdropBlur::paint(p, this, shape, BackdropBlur::defaultSigma);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, QColor(0, 0, 0, 117));
    fill.setColorAt(1, QColor(0, 0, 0, 87));
    p.fillPath(shape, fill);
    p.setPen(QPen(QColor(255, 255, 255, 51), 1));
    p.drawPath(shape);
}

DetailTapCard::DetailTapCard(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
}

// An empty action is allowed and makes the tap do nothing.
void DetailTapCard::tap()
{
    if (m_onTap)
        m_onTap();
}

// The position is checked on release, so dragging off the card before letting go cancels the tap.
void DetailTapCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

namespace {

// Paints the two shaded strips of an edge fade; the list below receives the pointer.
class EdgeFadeStrips : public QWidget
{
public:
    explicit EdgeFadeStrips(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"edgeFadeStrips"_qs);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The theme is looked up on each paint, so the strips take the current shade whenever they
        // are redrawn.
        const QColor shade = DetailEdgeFade::shade(ThemeScope::of(this).isDark());
        QColor clear = shade;
        // The clear end keeps the shade's own colour with alpha 0, so only the opacity changes
        // along the strip.
        clear.setAlpha(0);
        QPainter p(this);
        const int w = DetailEdgeFade::stripWidth;
        QLinearGradient left(0, 0, w, 0);
        left.setColorAt(0, shade);
        left.setColorAt(1, clear);
        p.fillRect(QRect(0, 0, w, height()), left);
        // The right strip mirrors the left one: at a width of 200 it runs from 182 to 200, clear
        // on the inside and shaded at the edge.
        QLinearGradient right(width() - w, 0, width(), 0);
        right.setColorAt(0, clear);
        right.setColorAt(1, shade);
        p.fillRect(QRect(width() - w, 0, w, height()), right);
    }
};

} // namespace

// Takes over the list as a child. There is no layout here, so the list's height limits are copied
// by hand; they are read once, and later changes to them on the list are not followed.
DetailEdgeFade::DetailEdgeFade(QWidget *list, QWidget *parent)
    : QWidget(parent), m_list(list), m_overlay(new EdgeFadeStrips(this))
{
    setObjectName(u"edgeFade"_qs);
    list->setParent(this);
    setMinimumHeight(list->minimumHeight());
    setMaximumHeight(list->maximumHeight());
    // The overlay was created before the list became a child, so without this the list would lie
    // on top and hide the strips.
    m_overlay->raise();
}

// The opacity is turned into an alpha of 0 to 255: 0.42 gives 107 and 0.34 gives 87.
QColor DetailEdgeFade::shade(bool dark) { return QColor(0, 0, 0, qRound((dark ? 0.42 : 0.34) * 255)); }

// With no layout, this is where both children get their size; they always fill the whole widget
// and so cover each other exactly.
void DetailEdgeFade::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_list->setGeometry(rect());
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

// A widget holds one graphics effect at a time: setGraphicsEffect takes ownership and deletes any
// effect set earlier.
DetailHoverScale *DetailHoverScale::install(QWidget *target)
{
    auto *effect = new DetailHoverScale(target);
    target->setGraphicsEffect(effect);
    return effect;
}

// The object is both the effect and an event filter on its target, so hovering works for any
// widget without subclassing it. Each animation step stores the scale and asks for a redraw.
DetailHoverScale::DetailHoverScale(QWidget *target)
    : QGraphicsEffect(target), m_target(target), m_animation(new QVariantAnimation(this))
{
    setObjectName(u"hoverScale"_qs);
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_scale = v.toDouble();
        update();
    });
    target->installEventFilter(this);
}

// Repeated calls with the same state return at once and leave a running animation alone. Without
// animation the scale jumps to its end value.
void DetailHoverScale::setHovered(bool hovered, bool animate)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_animation->stop();
    const double end = hovered ? hoveredScale : 1.0;
    if (!animate) {
        m_scale = end;
        update();
        return;
    }
    // The animation starts from the current scale, not from the far end. If the pointer leaves
    // while the scale is 1.03, it shrinks from 1.03 to 1.0 with no jump.
    m_animation->setStartValue(m_scale);
    m_animation->setEndValue(end);
    m_animation->start();
}

// Enter and Leave drive the scale. The event is only watched: the base class's answer is passed
// on, so the target still handles it itself.
bool DetailHoverScale::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        if (event->type() == QEvent::Enter)
            setHovered(true, !m_fresh);
        else if (event->type() == QEvent::Leave)
            setHovered(false, true);
        else if (event->type() == QEvent::Show && !m_hovered) {
            // A widget built under the resting pointer takes over its predecessor's hover as it was.
            m_fresh = true;
            // The check waits for the next turn of the event loop, when the widget has been shown.
            // An Enter arriving before that finds `m_fresh` set and scales up without animation;
            // then `m_hovered` is already true and the check leaves it alone.
            QPointer<DetailHoverScale> self(this);
            QTimer::singleShot(0, this, [self] {
                if (!self)
                    return;
                if (!self->m_hovered && pointerRestsOn(self->m_target))
                    self->setHovered(true, false);
                self->m_fresh = false;
            });
        }
    }
    return QGraphicsEffect::eventFilter(watched, event);
}

// The room is the same at every scale, so the animation never has to announce a new bounding
// rectangle. A source of 200 by 100 gets 210 by 105: 5 more on the left and right, 2.5 more above
// and below.
QRectF DetailHoverScale::boundingRectFor(const QRectF &rect) const
{
    // Room for the largest scale, so the grown widget is never cut at its own edges.
    const QPointF c = rect.center();
    return QRectF(c.x() - rect.width() * hoveredScale / 2, c.y() - rect.height() * hoveredScale / 2,
                  rect.width() * hoveredScale, rect.height() * hoveredScale);
}

void DetailHoverScale::draw(QPainter *painter)
{
    // At rest the source is drawn directly, which avoids the detour through a pixmap and keeps it
    // sharp.
    if (qFuzzyCompare(m_scale, 1.0)) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QPointF c = sourceBoundingRect(Qt::LogicalCoordinates).center();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the centre to the origin, scaling and moving back keeps the centre fixed. With the
    // centre at x 100 and scale 1.05, a point at 200 lands on 205.
    painter->translate(c);
    painter->scale(m_scale, m_scale);
    painter->translate(-c);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

namespace detail_view {

namespace {

// The alpha is written as a whole number up to 255, so 0.96 becomes 245.
QString rgba(double opacity)
{
    return u"rgba(255,255,255,%1)"_qs.arg(qRound(opacity * 255));
}

} // namespace

QLabel *text(const QString &content, double pointSize, bool bold, double opacity, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(u"color: %1; background: transparent;"_qs.arg(rgba(opacity)));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QLabel *sectionTitle(const QString &content)
{
    QLabel *label = text(content, 14, true, 0.96);
    label->setObjectName(u"sectionTitle"_qs);
    return label;
}

// The section must not have a layout yet, as this one is installed on it. Adding the title also
// makes it the section's child.
QVBoxLayout *titledColumn(QWidget *section, QLabel *title)
{
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(title);
    return column;
}

// An empty list still gives the title with no pills under it, so a caller that wants no section
// must check first.
QWidget *chapterPills(const QList<ChapterInfo> &chapters)
{
    auto *section = new QWidget;
    QVBoxLayout *column = titledColumn(section, sectionTitle(u"章节"_qs));
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(8, 8, chips);
    for (const ChapterInfo &chapter : chapters)
        flow->addWidget(pill(chapter.name + u' ' + detail_format::fmt(ticksToDuration(chapter.startPositionTicks))));
    column->addWidget(chips);
    return section;
}

QLabel *pill(const QString &content)
{
    auto *label = new QLabel(content);
    label->setStyleSheet(u"color: white; background: rgba(0,0,0,82); border: 1px solid rgba(255,255,255,56);"
                         u" border-radius: 11px; padding: 4px 8px; font-size: 12px;"_qs);
    return label;
}

QWidget *ratingPill(double rating)
{
    auto *box = new QWidget;
    box->setObjectName(u"ratingPill"_qs);
    box->setAttribute(Qt::WA_StyledBackground);
    // The box rule is tied to the object name, so the border and background do not spread to the
    // labels inside, which have their own rule.
    box->setStyleSheet(u"#ratingPill { background: rgba(0,0,0,82); border: 1px solid rgba(255,255,255,56);"
                       u" border-radius: 11px; } QLabel { color: white; background: transparent; font-size: 12px; }"_qs);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(8, 3, 9, 3);
    row->setSpacing(3);
    auto *star = new QLabel(box);
    QPalette palette = star->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    star->setPalette(palette);
    MaterialIcons::set(star, u"star", 14);
    row->addWidget(star);
    // One decimal is always shown: 8 reads as 8.0 and 7.86 as 7.9.
    row->addWidget(new QLabel(QString::number(rating, 'f', 1), box));
    return box;
}

// A button without an action is disabled instead of being left clickable with no effect. Otherwise
// the action lives in the connection, as long as the button does.
QPushButton *actionButton(const QString &icon, const QString &label, bool primary, std::function<void()> onTap)
{
    auto *button = new DetailActionButton(icon, label, primary);
    if (onTap)
        QObject::connect(button, &QPushButton::clicked, button, [onTap = std::move(onTap)] { onTap(); });
    else
        button->setEnabled(false);
    return button;
}

// Buttons of another class and buttons without an object name are skipped. The name is the key
// into `lastKeys`, so names must differ within a page, or one button would animate from another's
// content.
void switchContent(QPushButton *button, QHash<QString, QString> &lastKeys)
{
    auto *action = qobject_cast<DetailActionButton *>(button);
    if (!action || action->objectName().isEmpty())
        return;
    const QString key = action->contentKey();
    action->switchFrom(lastKeys.value(action->objectName()));
    lastKeys.insert(action->objectName(), key);
}

QWidget *glassPanel(QWidget *child, bool blur, int padding, double radius)
{
    return new DetailGlassPanel(child, blur, padding, radius);
}

// Compact mode and template are read at the time of the call. The palette is set as well as the
// scope, so plain Qt widgets in the area also take the dark colours.
void useDarkTheme(QWidget *area, AppState &appState)
{
    const AppSettings &settings = appState.settings();
    const AppTheme dark = AppTheme::dark(settings.compactMode, std::nullopt, settings.uiTemplate);
    new ThemeScope(area, dark);
    area->setPalette(dark.palette());
}

QWidget *pluginSlot(AppState &appState, const QString &slotId, const QVariantMap &params,
                          Qt::Orientation orientation)
{
    // Contributions stand 8 apart in a row and 12 apart in a column.
    auto *area = new PluginSlotArea(PluginHostServices::forApp(appState), slotId, QJsonObject::fromVariantMap(params),
                                    orientation, orientation == Qt::Horizontal ? 8 : 12);
    useDarkTheme(area, appState);
    area->setObjectName(slotId);
    area->setProperty("params", params);
    area->setProperty("orientation", int(orientation));
    return area;
}

// `kept` clears itself when the area is deleted, and the next call then builds a new one. To keep
// the slot, the caller must take it out of the old content before deleting that, since a parent
// deletes its children. For a kept area only the parameters are renewed; `slotId` and
// `orientation` are not looked at.
QWidget *pluginSlot(QPointer<QWidget> &kept, AppState &appState, const QString &slotId, const QVariantMap &params,
                    Qt::Orientation orientation)
{
    if (auto *area = qobject_cast<PluginSlotArea *>(kept.data())) {
        area->setProperty("params", params);
        area->setParams(QJsonObject::fromVariantMap(params));
        return area;
    }
    kept = pluginSlot(appState, slotId, params, orientation);
    return kept;
}

void showHint(QWidget *context, const QString &label)
{
    SnackBar::show(context, label + u" 功能待接入");
}

QWidget *topNavRow(QWidget *page, Navigator *navigator, bool menuWithSpace)
{
    auto *row = new QWidget(page);
    row->setObjectName(u"topNavRow"_qs);
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 0);
    layout->setSpacing(4);
    QPointer<QWidget> context(page);
    QPointer<Navigator> nav(navigator);
    // Builds one tool button and adds it at the end of the row, so the order of the calls is the
    // order on screen. The handler is tied to `row` and is disconnected when the row goes.
    const auto button = [&](QStringView icon, const QString &tip, std::function<void()> act) {
        auto *b = new QToolButton(row);
        QPalette white = b->palette();
        white.setColor(QPalette::ButtonText, Qt::white);
        b->setPalette(white);
        MaterialIcons::set(b, icon, MaterialIcons::medium);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(u"QToolButton { color: white; font-size: 18px; padding: 6px; border-radius: 16px;"
                         u" background: rgba(0,0,0,60); } QToolButton:hover { background: rgba(255,255,255,50); }"_qs);
        QObject::connect(b, &QToolButton::clicked, row, std::move(act));
        layout->addWidget(b);
    };
    // Going back needs more than one page on the navigator and a top page other than home, so the
    // home page is not popped from here.
    button(u"arrow_back", u"返回"_qs, [nav, context] {
        if (nav && context && nav->depth() > 1 && nav->top() != nav->home())
            nav->maybePop();
    });
    button(u"home", u"首页"_qs, [nav] {
        if (nav)
            nav->popUntilFirst();
    });
    // The flag only chooses the wording: showHint puts a space between label and message, the
    // other branch does not.
    button(u"menu", u"菜单"_qs, [context, menuWithSpace] {
        if (!context)
            return;
        if (menuWithSpace)
            showHint(context, u"菜单"_qs);
        else
            SnackBar::show(context, u"菜单功能待接入"_qs);
    });
    layout->addStretch(1);
    for (const auto &entry : {std::pair{u"cast", u"投屏"_qs}, {u"search", u"搜索"_qs}, {u"settings", u"设置"_qs}}) {
        // The handler runs long after the loop is over, so it captures its own copy of the label
        // and not the loop's entry.
        const QString label = entry.second;
        button(entry.first, label, [context, label] {
            if (context)
                showHint(context, label);
        });
    }
    return row;
}

void clearBackground(std::initializer_list<QWidget *> widgets)
{
    for (QWidget *w : widgets) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, Qt::transparent);
        w->setPalette(pal);
    }
}

// Both functions must be set, as they are called without a check. `busy` is asked at the moment of
// the pull; a pull during a load is dropped, not queued for later.
void pullToReload(QAbstractScrollArea *scroll, std::function<bool()> busy, std::function<QCoro::Task<>()> reload)
{
    auto *pull = new PullToRefresh(scroll);
    pull->setObjectName(u"detailPullToRefresh"_qs);
    QObject::connect(pull, &PullToRefresh::refreshRequested, scroll, [busy = std::move(busy), reload = std::move(reload)] {
        if (!busy())
            startGuarded(reload());
    });
}

// The items become children of the inner widget and are deleted with the row. `height` is fixed
// for the whole area, including any scroll bar shown in it.
QWidget *horizontalRow(const QList<QWidget *> &items, int spacing, int height)
{
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setFixedHeight(height);
    area->setStyleSheet(u"QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"_qs);
    auto *inner = new QWidget;
    auto *layout = new QHBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *item : items)
        layout->addWidget(item, 0, Qt::AlignTop);
    // The stretch takes up spare width, so a few items stay together on the left instead of
    // spreading out.
    layout->addStretch(1);
    area->setWidget(inner);
    // The area, its viewport and the inner widget each have a window colour of their own, so all
    // three are cleared.
    clearBackground({area, area->viewport(), inner});
    return area;
}

// The effects go on before the items are placed and shown, because each one must see its item's
// Show event to notice a pointer already resting there.
QWidget *fadedRow(const QList<QWidget *> &items, int spacing, int height)
{
    for (QWidget *item : items)
        DetailHoverScale::install(item);
    return new DetailEdgeFade(horizontalRow(items, spacing, height));
}

// The rows are taken by value, so the coroutine keeps its own copy while it waits for the sheet.
QCoro::Task<std::optional<int>> pick(QWidget *parent, QList<PickRow> rows)
{
    // The sheet deletes itself on closing, so it is held by a guarded pointer that turns null at
    // that point.
    QPointer<BottomSheet> sheet = new BottomSheet(parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const DialogAnswer<int> chosen;
    // The sheet is filled in the opening page's theme, so its rows take that theme's text colour.
    const QColor text = ThemeScope::of(parent).scheme.onSurface;
    const QString rowStyle = u"QPushButton { text-align: left; padding: 10px 16px; border: none; background: transparent;"
                             u" color: %1; } QPushButton:hover { background: %2; } QPushButton:disabled { color: %3; }"_qs
                                 .arg(text.name(QColor::HexArgb), withOpacity(text, 0.08).name(QColor::HexArgb),
                                      withOpacity(text, 0.38).name(QColor::HexArgb));
    for (int i = 0; i < rows.size(); ++i) {
        const PickRow &row = rows[i];
        // Headers cannot be tapped but still count in the index. With rows header, A, header, B,
        // tapping B gives 3, so callers can use the answer directly on the list they passed.
        if (row.header) {
            auto *title = new QLabel(row.title, sheet);
            QFont font = title->font();
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() + 2);
            title->setFont(font);
            title->setContentsMargins(16, 8, 16, 8);
            QPalette titlePalette = title->palette();
            titlePalette.setColor(QPalette::WindowText, text);
            title->setPalette(titlePalette);
            sheet->body()->addWidget(title);
            continue;
        }
        QString label = row.title;
        if (!row.subtitle.isEmpty())
            label += u"\n"_qs + row.subtitle;
        auto *button = new QPushButton(label, sheet);
        MaterialIcons::set(button, row.marked ? u"radio_button_checked" : u"radio_button_unchecked", MaterialIcons::medium);
        button->setObjectName(u"pickRow"_qs);
        button->setFlat(true);
        button->setEnabled(row.enabled);
        button->setStyleSheet(rowStyle);
        // The index is stored before the sheet is accepted, since accepting ends the wait for the
        // answer. `i` is captured by value, so each button keeps its own row number.
        QObject::connect(button, &QPushButton::clicked, sheet, [sheet, chosen, i] {
            chosen.give(i);
            if (sheet)
                sheet->accept();
        });
        sheet->body()->addWidget(button);
    }
    QCoro::Task<std::optional<int>> waiting = execDialogAnswer(sheet, chosen);
    co_return co_await std::move(waiting);
}

} // namespace detail_view

} // namespace tavimo
