/*
 * Lays out and paints the bar at the top of the workspace and turns clicks and typing into
 * callbacks. Data comes in through setState, which stores the state, updates the child widgets,
 * places them and asks for a repaint; painting then reads the stored copy. Control goes out
 * through the action callbacks, and a clicked tab is shown as chosen after the owner passes a
 * state naming it. The geometry helpers serve both child placement and painting, so the fonts they
 * measure with must match those paintEvent draws with.
 */
#include "app/desktop_ui/panels/desktop_top_bar.h"

#include "ui/components/backdrop_blur.h"
#include "ui/desktop_theme_extension.h"
#include "ui/inherited_scope.h"
#include "ui/theme_scope.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tavimo {

namespace {

constexpr double inset = 12;
// The bar is split into a left region, a right region and a middle that takes what remains. At a
// width of 1280 the middle starts at 12 + 560 = 572 and is 1280 - 12 - 280 - 572 = 416 wide; at
// 864 or less it has no width.
constexpr double leftRegion = 560;
constexpr double rightRegion = 280;
constexpr int buttonSize = 34;
constexpr double badgeHeight = 42;
constexpr double logoSize = 30;
// Caps the title, the 14 px gap and the search field together, not the field by itself.
constexpr double searchMaxWidth = 720;
constexpr double barBlurSigma = 12;
const QString productName = u"Tavimo"_qs;

// Both literals are turned into strings before one is chosen. They must end in a null character,
// because fromUtf16 is given no length here.
QString pickText(DesktopUiLanguage l, const char16_t *en, const char16_t *zh)
{
    return DesktopUiLanguageX::pick(l, QString::fromUtf16(en), QString::fromUtf16(zh));
}

// The application's icon: a rounded tile with a play mark.
void paintAppIcon(QPainter &p, const QRectF &r, const DesktopThemeExtension &palette)
{
    QPainterPath tile;
    tile.addRoundedRect(r, 8, 8);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, palette.accent.lighter(125));
    g.setColorAt(1, palette.accent.darker(135));
    p.fillPath(tile, g);
    // The play mark is laid out on a 30-unit grid, so at the 30 px logo size one unit is one
    // pixel. The corners average to (15, 15), which puts the triangle's centre of mass at the
    // middle of the tile. Heights are scaled by the width too, so the rectangle is expected to be
    // square.
    const double u = r.width() / 30;
    QPolygonF play{QPointF(r.left() + 11.5 * u, r.top() + 8.5 * u), QPointF(r.left() + 11.5 * u, r.top() + 21.5 * u),
                   QPointF(r.left() + 22 * u, r.top() + 15 * u)};
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawPolygon(play);
}

} // namespace

// ---- Header button

DesktopHeaderIconButton::DesktopHeaderIconButton(DesktopGlyph glyph, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_animation(new QVariantAnimation(this))
{
    setFixedSize(buttonSize, buttonSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    m_animation->setDuration(130);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // One animation carries both values, hover in x and press in y, so they advance in step and
    // cause one repaint for each change.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const QPointF pt = v.toPointF();
        m_hoverT = pt.x();
        m_pressT = pt.y();
        update();
    });
}

// Keeps a flag of its own instead of calling setEnabled, since Qt withholds mouse input from a
// disabled widget. The mouse handlers and the painting test this flag themselves.
void DesktopHeaderIconButton::setActionEnabled(bool enabled)
{
    m_enabled = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!enabled)
        m_pressed = false;
    update();
}

// Hover enlarges and press shrinks, and the hover part fades out as the press comes in. Hovered
// gives 1.05, fully pressed gives 0.9, and hovered with the press halfway gives 1 + 0.025 - 0.05 =
// 0.975.
double DesktopHeaderIconButton::scaleNow() const
{
    return 1 + 0.05 * m_hoverT * (1 - m_pressT) - 0.1 * m_pressT;
}

// Starts from the values now on screen, so a change of direction in mid-animation continues from
// there instead of jumping.
void DesktopHeaderIconButton::animateTo(double hover, double press)
{
    m_animation->stop();
    m_animation->setStartValue(QPointF(m_hoverT, m_pressT));
    m_animation->setEndValue(QPointF(hover, press));
    m_animation->start();
}

void DesktopHeaderIconButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    animateTo(1, m_pressed ? 1 : 0);
}

void DesktopHeaderIconButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    m_pressed = false;
    animateTo(0, 0);
}

void DesktopHeaderIconButton::mousePressEvent(QMouseEvent *event)
{
    // Accepting the event keeps the press from passing on to the bar below, and skipping the base
    // class keeps the button from going down.
    if (!m_enabled) {
        event->accept();
        return;
    }
    m_pressed = true;
    animateTo(1, 1);
    QAbstractButton::mousePressEvent(event);
}

void DesktopHeaderIconButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_enabled) {
        event->accept();
        return;
    }
    m_pressed = false;
    // The target depends on whether the pointer is still over the button: back to the hover look
    // if it is, to rest if it is not.
    animateTo(m_hovered ? 1 : 0, 0);
    // The base class emits clicked from inside this call, so it comes last: the action runs with
    // the pressed flag already cleared.
    QAbstractButton::mouseReleaseEvent(event);
}

void DesktopHeaderIconButton::paintEvent(QPaintEvent *)
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = scaleNow();
    // Up 4 % of its size on hover, down 6 % when pressed.
    const double dy = buttonSize * (-0.04 * m_hoverT * (1 - m_pressT) + 0.06 * m_pressT);
    // The shift for a 34 px button is 1.36 px up when hovered and 2.04 px down when pressed.
    // Moving to the centre, scaling and moving back makes the button grow and shrink about its
    // middle rather than its top left corner.
    const QPointF c(width() / 2.0, height() / 2.0 + dy);
    p.translate(c);
    p.scale(s, s);
    p.translate(-QPointF(width() / 2.0, height() / 2.0));
    // The stronger of the two values sets the opacity of the background, so it stays visible while
    // either one is fading. At rest it is close to zero and the background is skipped, leaving the
    // bare glyph.
    const double look = std::max(m_hoverT, m_pressT);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (look > 0.001) {
        const QColor fill = m_pressT > 0.5 ? desktopAlpha(palette.controlSelected, 0.86 * look)
                                           : desktopAlpha(palette.controlBackground, 0.9 * look);
        p.setPen(QPen(desktopAlpha(palette.border, 0.84 * look), 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, 18, 18);
    }
    const QColor ink = m_enabled ? palette.textPrimary : desktopAlpha(palette.textPrimary, 0.38);
    paintDesktopGlyph(p, m_glyph, QRectF((width() - 22) / 2.0, (height() - 22) / 2.0, 22, 22), ink);
    if (hasFocus()) {
        p.setPen(QPen(palette.focusOutline, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 18, 18);
    }
}

// ---- Home tabs

DesktopTopPillTabs::DesktopTopPillTabs(std::function<void(DesktopHomeTab)> onChanged, QWidget *parent)
    : QWidget(parent), m_onChanged(std::move(onChanged)), m_slide(new QVariantAnimation(this))
{
    setFixedSize(248, 40);
    // Without tracking, move events arrive only while a mouse button is held, and the hover lift
    // of the labels would not follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    m_slide->setDuration(slideMs);
    m_slide->setEasingCurve(QEasingCurve::OutBack); // settles after a slight overshoot
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_thumb = v.toDouble();
        update();
    });
}

void DesktopTopPillTabs::setState(DesktopUiLanguage language, DesktopHomeTab tab)
{
    m_language = language;
    if (tab != m_tab) {
        m_tab = tab;
        m_slide->stop();
        // The slide begins at the thumb's present position, so switching back halfway does not
        // make it jump to an end first.
        m_slide->setStartValue(m_thumb);
        m_slide->setEndValue(tab == DesktopHomeTab::home ? 0.0 : 1.0);
        // While the switch is hidden, or its window is not yet shown, the thumb goes straight to
        // its place, so a later show does not begin with a slide.
        if (isVisible())
            m_slide->start();
        else
            m_thumb = tab == DesktopHomeTab::home ? 0.0 : 1.0;
    }
    update();
}

QRect DesktopTopPillTabs::tabRect(DesktopHomeTab tab) const
{
    // The track keeps a 3.5 px margin on each side. At 248 px wide each half is (248 - 7) / 2 =
    // 120.5 px, and the right one starts at 3.5 + 120.5 = 124. paintEvent places the thumb with
    // the same numbers, so the two must change together.
    const double half = (width() - 7.0) / 2;
    return QRectF(3.5 + (tab == DesktopHomeTab::home ? 0 : half), 3.5, half, height() - 7.0).toRect();
}

void DesktopTopPillTabs::mouseMoveEvent(QMouseEvent *event)
{
    const auto over = tabRect(DesktopHomeTab::home).contains(event->position().toPoint()) ? DesktopHomeTab::home
                                                                                            : DesktopHomeTab::favorites;
    if (m_hover != over) {
        m_hover = over;
        update();
    }
}

void DesktopTopPillTabs::leaveEvent(QEvent *)
{
    m_hover.reset();
    update();
}

// Reports the choice without touching m_tab or the thumb; both follow when the owner calls
// setState with the new tab. Releasing outside the switch cancels the click.
void DesktopTopPillTabs::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // Also the tab already chosen.
    const DesktopHomeTab tab = event->position().x() < width() / 2.0 ? DesktopHomeTab::home : DesktopHomeTab::favorites;
    if (m_onChanged)
        m_onChanged(tab);
}

void DesktopTopPillTabs::paintEvent(QPaintEvent *)
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(palette.controlBackground);
    p.setPen(QPen(desktopAlpha(palette.border, 0.8), 1));
    // Radius 24 on a 40 px track: fully rounded ends.
    constexpr double trackRadius = 24;
    p.drawRoundedRect(r, trackRadius, trackRadius);

    const double half = (width() - 7.0) / 2;
    // An overshooting position is drawn as it is: a value above 1 carries the thumb slightly past
    // its right-hand place before it settles.
    const QRectF thumb(3.5 + m_thumb * half, 3.5, half, height() - 7.0);
    // A soft accent glow 2 px below the thumb.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        // Three stacked layers imitate a blur. The widest is painted first at an alpha of about
        // 0.04, then 0.06, then 0.12 for the narrowest, so the glow is densest next to the thumb.
        p.setBrush(desktopAlpha(palette.accent, 0.22 / (i * 1.8)));
        p.drawRoundedRect(thumb.translated(0, 2).adjusted(-i, -i * 0.5, i, i), 18 + i, 18 + i);
    }
    p.setBrush(palette.controlSelected);
    p.drawRoundedRect(thumb, 18, 18);

    for (DesktopHomeTab tab : {DesktopHomeTab::home, DesktopHomeTab::favorites}) {
        // The bold label follows the chosen tab at once, while the thumb is still sliding towards
        // it.
        const bool selected = tab == m_tab;
        QFont f = theme.font(theme.text.labelLarge);
        f.setPixelSize(14);
        f.setWeight(selected ? QFont::Bold : QFont::Medium);
        p.setFont(f);
        p.setPen(selected ? palette.textPrimary : palette.tabInactiveText);
        QRectF label = tabRect(tab);
        if (m_hover == tab)
            label.translate(0, -label.height() * 0.03);
        p.drawText(label, Qt::AlignCenter,
                   tab == DesktopHomeTab::home ? pickText(m_language, u"Home", u"主页")
                                               : pickText(m_language, u"Favorites", u"喜欢"));
    }
}

// ---- Search field

namespace {
// The pill-shaped search field: a frameless line edit over a painted pill with a search glyph.
class PillSearchBox : public QWidget
{
public:
    explicit PillSearchBox(QWidget *parent) : QWidget(parent), edit(new QLineEdit(this))
    {
        edit->setFrame(false);
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
        edit->setAutoFillBackground(false);
        // Focus goes to the line edit, not to this widget, yet the outline drawn here depends on
        // it. The filter watches for focus changes to repaint the pill and returns false so that
        // the edit still handles them.
        edit->installEventFilter(this);
    }
    QLineEdit *edit;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
        return false;
    }
    // The 40 px on the left clear the glyph, which spans 14 to 34; the other 12 of the 52 are the
    // right margin.
    void resizeEvent(QResizeEvent *) override { edit->setGeometry(QRect(40, 0, width() - 52, height())); }
    void paintEvent(QPaintEvent *) override
    {
        const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, palette.textPrimary);
        pal.setColor(QPalette::PlaceholderText, desktopAlpha(palette.textMuted, 0.9));
        // Setting a palette causes further repainting, so doing it on every paint would keep the
        // field repainting without end. The comparison lets it through just when the theme's
        // colours have changed.
        if (pal != edit->palette())
            edit->setPalette(pal);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool focused = edit->hasFocus();
        const double w = focused ? 1.4 : 1.0;
        // The outline is centred on its path, so the rectangle is pulled in by half the pen width
        // to keep the whole stroke inside the widget, 0.7 px for the focused outline.
        const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        p.setBrush(desktopAlpha(palette.surfaceRaised, 0.78));
        p.setPen(QPen(focused ? palette.focusOutline : palette.border, w));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        paintDesktopGlyph(p, DesktopGlyph::search, QRectF(14, (height() - 20) / 2.0, 20, 20), palette.textMuted);
    }
};
} // namespace

// ---- Bar

DesktopTopBar::DesktopTopBar(DesktopTopBarActions actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(u"desktopTopBar"_qs);
    setFixedHeight(barHeight);
    // Wraps an optional callback so that an unset one does nothing, since calling an empty
    // std::function throws. The callbacks are read from m_actions because the constructor's
    // parameter has already been moved from.
    const auto call = [](const std::function<void()> &f) {
        return [f] {
            if (f)
                f();
        };
    };
    // The glyph is also the key by which button() finds a button later, so each glyph may appear
    // once. The order here is the creation order, which Qt uses as the default Tab order.
    const std::pair<DesktopGlyph, std::function<void()>> buttons[] = {
        {DesktopGlyph::back, call(m_actions.onBack)},
        {DesktopGlyph::menu, call(m_actions.onToggleSidebar)},
        {DesktopGlyph::search,
         [this] {
             if (m_actions.onSearchSubmitted)
                 m_actions.onSearchSubmitted(m_searchField->text());
         }},
        {DesktopGlyph::videoCollection, call(m_actions.onOpenLibraryManager)},
        {DesktopGlyph::forkRoute, call(m_actions.onOpenRouteManager)},
        {DesktopGlyph::settings, call(m_actions.onOpenSettings)},
        {DesktopGlyph::refresh, call(m_actions.onRefresh)},
    };
    for (const auto &[glyph, action] : buttons) {
        auto *b = new DesktopHeaderIconButton(glyph, this);
        connect(b, &QAbstractButton::clicked, this, action);
        m_buttons.append(b);
    }
    m_tabs = new DesktopTopPillTabs(
        [this](DesktopHomeTab tab) {
            if (m_actions.onHomeTabChanged)
                m_actions.onHomeTabChanged(tab);
        },
        this);
    auto *box = new PillSearchBox(this);
    m_searchBox = box;
    m_searchField = box->edit;
    m_searchField->setObjectName(u"desktopSearchField"_qs);
    // textEdited reports changes made by the user and not those made by setText, so setSearchText
    // does not echo back to the owner through onSearchChanged.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_actions.onSearchChanged)
            m_actions.onSearchChanged(text);
    });
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] {
        if (m_actions.onSearchSubmitted)
            m_actions.onSearchSubmitted(m_searchField->text());
    });
    // Applies the default state, so tooltips, visibility and positions are set before the owner's
    // first call. It has to come last because setState uses the buttons, the tabs and the search
    // field.
    setState(m_state);
}

// Gives null for a glyph that has no button. setState and layoutChildren use the result unchecked,
// so every glyph they name must be in the constructor's list.
DesktopHeaderIconButton *DesktopTopBar::button(DesktopGlyph glyph) const
{
    for (DesktopHeaderIconButton *b : m_buttons)
        if (b->glyph() == glyph)
            return b;
    return nullptr;
}

// A known count wins even while loading, so old numbers stay up during a refresh, and a count of 0
// shows as "0". The placeholders stand for a missing count.
QString DesktopTopBar::countText(std::optional<qint64> count, bool loading)
{
    if (count)
        return QString::number(*count);
    return loading ? u"..."_qs : u"--"_qs;
}

QString DesktopTopBar::serverLine() const
{
    const QString name = m_state.serverName.trimmed();
    return name.isEmpty() ? pickText(m_state.language, u"Unnamed server", u"未命名服务器") : name;
}

// With 120 movies, no series count and nothing loading, the English line reads "Movies 120 |
// Series --".
QString DesktopTopBar::countsLine() const
{
    const DesktopUiLanguage l = m_state.language;
    return pickText(l, u"Movies", u"电影") + u' ' + countText(m_state.movieCount, m_state.statsLoading) + u" | " +
           pickText(l, u"Series", u"剧集") + u' ' + countText(m_state.seriesCount, m_state.statsLoading);
}

void DesktopTopBar::setState(const DesktopTopBarState &state)
{
    // Stored first, because titleRect, which layoutChildren calls further down, reads the title
    // and showSearch from the member.
    m_state = state;
    const DesktopUiLanguage l = state.language;
    button(DesktopGlyph::back)->setActionEnabled(state.canGoBack);
    button(DesktopGlyph::back)->setToolTip(pickText(l, u"Back (Esc)", u"返回 (Esc)"));
    button(DesktopGlyph::menu)->setToolTip(pickText(l, u"Menu", u"菜单"));
    button(DesktopGlyph::search)->setToolTip(pickText(l, u"Search", u"搜索"));
    button(DesktopGlyph::videoCollection)->setToolTip(pickText(l, u"Libraries", u"媒体库"));
    button(DesktopGlyph::forkRoute)->setToolTip(pickText(l, u"Route Manager", u"线路管理"));
    button(DesktopGlyph::settings)->setToolTip(pickText(l, u"Settings", u"设置"));
    button(DesktopGlyph::refresh)->setToolTip(pickText(l, u"Refresh", u"刷新"));
    button(DesktopGlyph::refresh)->setVisible(state.showSearch);
    m_tabs->setVisible(!state.showSearch);
    m_tabs->setState(l, state.homeTab);
    m_searchBox->setVisible(state.showSearch);
    // The hint is replaced but the typed text is left alone, so a new state arriving while the
    // user types does not disturb the input.
    m_searchField->setPlaceholderText(state.searchHint);
    // Has to follow the visibility changes above, since the row of buttons closes up when refresh
    // is hidden.
    layoutChildren();
    update();
}

void DesktopTopBar::setSearchText(const QString &text)
{
    m_searchField->setText(text);
    m_searchField->setCursorPosition(int(text.size()));
    m_searchField->deselect();
}

QString DesktopTopBar::searchText() const { return m_searchField->text(); }

QRectF DesktopTopBar::logoRect() const
{
    // Starts after the back and menu buttons: 12 + 34 + 6 + 34 + 10 = 96. The button positions in
    // layoutChildren use the same sizes and gap.
    const double x = inset + buttonSize + 6 + buttonSize + 10;
    return QRectF(x, (height() - logoSize) / 2, logoSize, logoSize);
}

QRectF DesktopTopBar::badgeRect() const
{
    const AppTheme &theme = ThemeScope::of(this);
    QFont f = theme.font(theme.text.titleMedium);
    f.setWeight(QFont::Bold);
    const double nameRight = logoRect().right() + 8 + QFontMetricsF(f).horizontalAdvance(productName);
    const double left = nameRight + 12;
    // The badge ends where the left region ends, or earlier in a narrow bar, where the right
    // region comes first: at 800 px that is 800 - 12 - 280 = 508. When no room is left the width
    // is clamped to 0 and paintEvent leaves the badge out.
    const double right = std::min(inset + leftRegion, width() - inset - rightRegion);
    return QRectF(left, (height() - badgeHeight) / 2, std::max(0.0, right - left), badgeHeight);
}

// Gives the title up to 3/8 of the space left after the 14 px gap, and the field 5/8. At a bar
// width of 1280 the share is 416 - 14 = 402, so the title gets at most 150.75 px and the field
// 251.25. A shorter title keeps its own width, and the group is centred: with 80 px it starts at
// 572 + (416 - 345.25) / 2, about 607. Empty when the search field is not shown.
QRectF DesktopTopBar::titleRect() const
{
    if (!m_state.showSearch)
        return {};
    const double middleLeft = inset + leftRegion;
    const double middleWidth = std::max(0.0, width() - inset - rightRegion - middleLeft);
    const double w = std::min(middleWidth, searchMaxWidth);
    const double left = middleLeft + (middleWidth - w) / 2;
    const double share = std::max(0.0, w - 14);
    const AppTheme &theme = ThemeScope::of(this);
    QFont f = theme.font(theme.text.titleMedium);
    f.setPixelSize(18);
    f.setBold(true);
    const double titleWidth = std::min(share * 3 / 8, QFontMetricsF(f).horizontalAdvance(m_state.title) + 1);
    return QRectF(left + (w - (titleWidth + 14 + share * 5 / 8)) / 2, 0, titleWidth, height());
}

void DesktopTopBar::layoutChildren()
{
    const int y = (height() - buttonSize) / 2;
    button(DesktopGlyph::back)->move(int(inset), y);
    button(DesktopGlyph::menu)->move(int(inset) + buttonSize + 6, y);
    // Places the right-hand buttons from the edge inwards. At a width of 1280 refresh lands at
    // 1268 - 34 = 1234 and settings at 1194; with refresh hidden, settings takes 1234.
    int x = width() - int(inset);
    for (DesktopGlyph g : {DesktopGlyph::refresh, DesktopGlyph::settings, DesktopGlyph::forkRoute,
                           DesktopGlyph::videoCollection, DesktopGlyph::search}) {
        DesktopHeaderIconButton *b = button(g);
        // isVisibleTo tells whether the button itself was hidden, even before the window is shown;
        // isVisible would be false for every button then.
        if (!b->isVisibleTo(this) && g == DesktopGlyph::refresh)
            continue;
        x -= buttonSize;
        b->move(x, y);
        x -= 6;
    }
    const double middleLeft = inset + leftRegion;
    const double middleWidth = std::max(0.0, width() - inset - rightRegion - middleLeft);
    m_tabs->move(int(middleLeft + (middleWidth - m_tabs->width()) / 2), (height() - m_tabs->height()) / 2);
    const QRectF title = titleRect();
    const double share = std::max(0.0, std::min(middleWidth, searchMaxWidth) - 14);
    // Starts from the title's right edge, so the field moves with the title's length. The share
    // must be computed as in titleRect, or the pair would no longer be centred.
    m_searchBox->setGeometry(QRectF(title.right() + 14, (height() - 38) / 2.0, share * 5 / 8, 38).toRect());
}

void DesktopTopBar::resizeEvent(QResizeEvent *) { layoutChildren(); }

bool DesktopTopBar::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        // The title's measured width depends on the theme's font, so the search field may have to
        // move; a repaint alone would leave it in its old place.
        layoutChildren();
        update();
        return true;
    }
    return QWidget::event(event);
}

void DesktopTopBar::paintEvent(QPaintEvent *)
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(rect()), 14, 14);
    // The blur goes down first and the gradient over it, so the blurred backdrop shows through
    // wherever the gradient's colours are not opaque.
    BackdropBlur::paint(p, this, bar, barBlurSigma);
    QLinearGradient g(0, 0, 0, height());
    if (m_state.showSearch) {
        g.setColorAt(0, palette.topBarBackground);
        g.setColorAt(1, desktopAlpha(palette.topBarBackground, 0.96));
    } else {
        g.setColorAt(0, palette.topBarTranslucent);
        g.setColorAt(1, desktopAlpha(palette.topBarBackground, 0.86));
    }
    p.fillPath(bar, g);
    // Keeps everything drawn from here on inside the rounded corners.
    p.setClipPath(bar);

    // Logo and product name.
    const QRectF logo = logoRect();
    paintAppIcon(p, logo, palette);
    QFont nameFont = theme.font(theme.text.titleMedium);
    nameFont.setWeight(QFont::Bold);
    p.setFont(nameFont);
    p.setPen(palette.textPrimary);
    p.drawText(QRectF(logo.right() + 8, 0, 200, height()), Qt::AlignLeft | Qt::AlignVCenter, productName);

    // Server summary badge.
    const QRectF badge = badgeRect();
    // 24 is the 12 px padding on both sides; a narrower badge would have no room for text.
    if (badge.width() > 24) {
        p.setBrush(desktopAlpha(palette.surfaceRaised, 0.55));
        p.setPen(QPen(desktopAlpha(palette.border, 0.68), 1));
        p.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        QFont first = theme.font(theme.text.labelLarge);
        first.setWeight(QFont::DemiBold);
        QFont second = theme.font(theme.text.labelSmall);
        const QFontMetricsF f1(first), f2(second);
        const double textWidth = badge.width() - 24;
        // Centres the two lines and the 4 px between them as one block in the badge.
        const double top = badge.center().y() - (f1.height() + 4 + f2.height()) / 2;
        p.setFont(first);
        p.setPen(palette.textPrimary);
        p.drawText(QRectF(badge.left() + 12, top, textWidth, f1.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   f1.elidedText(serverLine(), Qt::ElideRight, textWidth));
        p.setFont(second);
        p.setPen(palette.textMuted);
        p.drawText(QRectF(badge.left() + 12, top + f1.height() + 4, textWidth, f2.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, f2.elidedText(countsLine(), Qt::ElideRight, textWidth));
    }

    // Title of the search and detail sections.
    if (m_state.showSearch) {
        const QRectF title = titleRect();
        // The same font as in titleRect, so a title that fits is drawn whole and one cut to its
        // 3/8 share ends in an ellipsis.
        QFont f = theme.font(theme.text.titleMedium);
        f.setPixelSize(18);
        f.setBold(true);
        p.setFont(f);
        p.setPen(palette.textPrimary);
        p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(f).elidedText(m_state.title, Qt::ElideRight, title.width()));
    }
}

} // namespace tavimo
