/*
 * Paints a window frame with a bar at the top, holding title, tabs and a status chip, and a
 * rounded panel below that carries the body widget. Theme and blur setting are turned into one
 * shared look, which the shell and its tab buttons paint with. The geometry is computed from size,
 * fonts and texts, and serves both child layout and painting. The costly static background is
 * rendered ahead on a worker thread where possible, then cached as a pixmap until size, pixel
 * ratio or look changes. A click only calls the owner's callback; the highlight moves when
 * setSelectedIndex is called.
 */
#include "app/desktop_ui/desktop_cinematic_shell.h"

#include "state/app_state.h"
#include "ui/components/dithered_image.h"
#include "ui/inherited_scope.h"
#include "ui/theme_scope.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

// Lengths are in device-independent pixels; only pillWidthFactor is a ratio.
constexpr double pillTop = 12;
constexpr double pillSideMargin = 16;
constexpr double pillPadding = 10;
constexpr double pillRadius = 28;
constexpr double pillMinWidth = 320;
constexpr double pillMaxWidth = 980;
constexpr double pillWidthFactor = 0.72;
// Fixed, while the bar grows with the label font. Labels up to 18 high give a bar of 58 that ends
// at 70; a font height above 34 would push it past 86, into the panel.
constexpr double panelTop = 86;
constexpr double panelInset = 20;
constexpr double panelRadius = 30;
constexpr double gap = 12;
constexpr double tabGap = 8;
constexpr double tabRadius = 18;
constexpr double tabVerticalPadding = 10;
constexpr double tabIconSize = 18;
constexpr double chipMaxWidth = 220;
constexpr double chipIconSize = 16;

// One tab of the strip: icon and label centred, filled when selected.
class CinematicTabButton : public QAbstractButton
{
public:
    CinematicTabButton(DesktopCinematicTab tab, QWidget *parent)
        : QAbstractButton(parent), m_tab(std::move(tab)), m_animation(new QVariantAnimation(this))
    {
        // Painting uses the tab's own label; the text set here is what Qt reports to accessibility
        // tools as the button's name.
        setText(m_tab.label);
        // The frame's tab colours are its own, the same in every template.
        setObjectName(u"cinematicTab"_qs);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        m_animation->setDuration(selectionMs);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_amount = v.toDouble();
            update();
        });
    }
    static constexpr int selectionMs = 160;
    bool selected = false;
    // How far the selected look is shown: 0 unselected, 1 selected; eased over 160 ms.
    double amount() const { return m_amount; }
    void setSelected(bool on, bool animate)
    {
        // Returns only when the wanted state is both set and fully shown. A repeated call in the
        // middle of a fade goes on, and either restarts the fade from the current amount or jumps
        // to its end.
        if (on == selected && m_amount == (on ? 1.0 : 0.0))
            return;
        selected = on;
        m_animation->stop();
        if (!animate) {
            m_amount = on ? 1 : 0;
            update();
            return;
        }
        // Starting from the amount now shown avoids a jump when the selection reverses: a tab
        // deselected at 0.4 fades from 0.4 to 0.
        m_animation->setStartValue(m_amount);
        m_animation->setEndValue(on ? 1.0 : 0.0);
        m_animation->start();
    }
    // The shell's current look, shared by its tabs.
    const ShellFrameLook *look = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Points at the shell's own look, so it must be set before the first paint; the shell
        // assigns new looks in place, which keeps the pointer valid.
        const ShellFrameLook &look = *this->look;
        const AppTheme &theme = ThemeScope::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        if (m_amount > 0.001) {
            // Save and restore confine the opacity to the selected fill and outline, so that the
            // focus ring and label are drawn at full strength.
            p.save();
            p.setOpacity(m_amount);
            look.selectedTab.paintFill(p, r);
            look.selectedTab.paintOutline(p, r);
            p.restore();
        }
        if (!selected && hasFocus()) {
            BoxDecoration focusRing;
            focusRing.radius = look.selectedTab.radius;
            focusRing.outline = BorderSide{look.ink, 1};
            focusRing.paintOutline(p, r);
        }
        const QColor ink = mix(look.ink, look.selectedInk, m_amount);
        QFont font = theme.font(theme.text.labelLarge);
        // The ink blends gradually, but the weight switches once, at half the fade. The font is
        // therefore settled before the label is measured and elided.
        font.setWeight(QFont::Weight(m_amount >= 0.5 ? look.selectedWeight : look.weight));
        if (look.labelLetterSpacing > 0)
            font.setLetterSpacing(QFont::AbsoluteSpacing, look.labelLetterSpacing);
        const QFontMetricsF fm(font);
        // The corner radius doubles as side padding. Together with icon and spacing it takes 2 *
        // 18 + 18 + 8 = 62, so a tab 150 wide leaves 88 for the label.
        const double room = std::max(0.0, width() - 2 * tabRadius - tabIconSize - 8);
        const QString label = fm.elidedText(m_tab.label, Qt::ElideRight, room);
        const double contentWidth = tabIconSize + 8 + fm.horizontalAdvance(label);
        const double x = (width() - contentWidth) / 2;
        paintDesktopIcon(p, m_tab.icon, QRectF(x, (height() - tabIconSize) / 2, tabIconSize, tabIconSize), ink);
        p.setFont(font);
        p.setPen(ink);
        // The rectangle may run past the button's right edge without harm: the text is left
        // aligned and already elided to fit.
        p.drawText(QRectF(x + tabIconSize + 8, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    }

private:
    // Blends each channel linearly, alpha included: 100 towards 200 at 0.25 gives 125. The amount
    // must stay within 0 to 1 to keep channels valid, which the easing curve used here does, as it
    // never overshoots.
    static QColor mix(const QColor &a, const QColor &b, double t)
    {
        const auto ch = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
        return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()),
                      ch(a.alpha(), b.alpha()));
    }

    DesktopCinematicTab m_tab;
    QVariantAnimation *m_animation;
    double m_amount = 0;
};

} // namespace

DesktopCinematicShell::DesktopCinematicShell(AppState &appState, QList<DesktopCinematicTab> tabs, int selectedIndex,
                                             std::function<void(int)> onTabSelected, QWidget *body, QString title,
                                             QString statusText, DesktopIcon statusIcon, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_tabs(std::move(tabs)), m_selectedIndex(selectedIndex),
      m_onTabSelected(std::move(onTabSelected)), m_body(body), m_title(std::move(title)),
      m_statusText(std::move(statusText)), m_statusIcon(statusIcon)
{
    // The body must not be null. Reparenting makes the shell its owner, so it is deleted with the
    // shell.
    m_body->setParent(this);
    for (int i = 0; i < m_tabs.size(); ++i) {
        auto *button = new CinematicTabButton(m_tabs[i], this);
        button->look = &m_look;
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            // Reported also for the tab already selected: the owner decides.
            if (m_onTabSelected)
                m_onTabSelected(i);
        });
        m_buttons.append(button);
    }
    setSelectedIndex(selectedIndex);
    // Must come before the prerendering below, which hands the current look to the worker.
    refreshLook();
    // Made inside its window, the shell comes to fill it: the frame is painted meanwhile, while
    // the rest of the window is built.
    if (QWidget *w = window(); w != this && w->testAttribute(Qt::WA_Resized))
        prerender(w->size());
    // The blur setting changes how frosted surfaces look without changing the theme.
    connect(&m_appState, &AppState::changed, this, [this] {
        // AppState announces other changes through the same signal; a false result means theme and
        // blur are unchanged, and nothing is repainted.
        if (refreshLook())
            repaintAll();
    });
}

// Returns true only when theme or blur differ from those the current look was built from. Callers
// then repaint whatever was drawn with the old look.
bool DesktopCinematicShell::refreshLook()
{
    const AppTheme &theme = ThemeScope::of(this);
    const bool blur = m_appState.settings().enableBlurEffects;
    if (m_lookTheme && *m_lookTheme == theme && m_lookBlur == blur)
        return false;
    m_lookTheme = theme;
    m_lookBlur = blur;
    m_look = ShellFrameLook::of(theme, blur);
    // Both frames were made with the old look. Dropping the future does not stop a worker that is
    // already running; its image is simply never used.
    m_frameCache = QPixmap();
    m_pendingFrame = {};
    return true;
}

void DesktopCinematicShell::repaintAll()
{
    update();
    for (QAbstractButton *b : std::as_const(m_buttons))
        b->update();
}

// Null when the index is out of range.
QAbstractButton *DesktopCinematicShell::tabButton(int index) const { return m_buttons.value(index); }

void DesktopCinematicShell::setSelectedIndex(int index)
{
    // The first selection shows at once; later ones fade fill, border and ink over 160 ms.
    const bool animate = m_selectionShown && isVisible();
    m_selectionShown = true;
    m_selectedIndex = index;
    // An index that matches no tab leaves all of them unselected. The cast holds because the
    // constructor puts only CinematicTabButton objects in the list.
    for (int i = 0; i < m_buttons.size(); ++i)
        static_cast<CinematicTabButton *>(m_buttons[i])->setSelected(i == index, animate);
}

double DesktopCinematicShell::tabSelectionAmount(int index) const
{
    auto *button = static_cast<CinematicTabButton *>(m_buttons.value(index));
    return button ? button->amount() : 0;
}

void DesktopCinematicShell::setStatusText(QString text)
{
    if (text == m_statusText)
        return;
    m_statusText = std::move(text);
    // The chip's width follows its text and sets where the tabs end, so they are laid out again.
    // With an empty text the chip disappears and the tabs take its room.
    layoutChildren();
    update();
}

// Depends only on its arguments, so the frame can be measured for a size the widget does not have
// yet. Title width and chip stay unset here; the static background does not need them.
DesktopCinematicShell::Geometry DesktopCinematicShell::frameGeometry(QSize size, const AppTheme &theme)
{
    Geometry g;
    const double available = std::max(0.0, size.width() - 2 * pillSideMargin);
    // A width of 1280 leaves 1248 and gives 898.56; 1600 is capped at 980, and 400 is raised to
    // 320. The outer minimum lets narrow windows win over the lower limit: 300 leaves 268, and the
    // bar takes just that.
    const double pillWidth = std::min(std::clamp(available * pillWidthFactor, pillMinWidth, pillMaxWidth), available);
    const QFont labelFont = theme.font(theme.text.labelLarge);
    const double tabHeight = 2 * tabVerticalPadding + std::max(tabIconSize, QFontMetricsF(labelFont).height());
    g.pill = QRectF((size.width() - pillWidth) / 2, pillTop, pillWidth, tabHeight + 2 * pillPadding);
    g.panel = QRectF(panelInset, panelTop, std::max(0.0, size.width() - 2 * panelInset),
                     std::max(0.0, size.height() - panelTop - panelInset));
    return g;
}

DesktopCinematicShell::Geometry DesktopCinematicShell::geometry() const
{
    const AppTheme &theme = ThemeScope::of(this);
    Geometry g = frameGeometry(size(), theme);
    QFont titleFont = theme.font(theme.text.titleSmall);
    titleFont.setWeight(QFont::Bold);
    // Measured with the same bold font that paintEvent draws the title in; the two must stay
    // alike, or the tabs would start at the wrong place.
    g.titleWidth = QFontMetricsF(titleFont).horizontalAdvance(m_title);
    if (!m_statusText.isEmpty()) {
        const QFontMetricsF fm(theme.font(theme.text.labelMedium));
        // Padding, icon and spacing add 48 to the text, so a text 100 wide gives a chip of 148.
        // Beyond 172 the cap of 220 applies and paintEvent elides the text.
        const double chipWidth = std::min(chipMaxWidth, 12 + chipIconSize + 8 + fm.horizontalAdvance(m_statusText) + 12);
        const double chipHeight = std::max(chipIconSize, fm.height()) + 18;
        g.chip = QRectF(g.pill.right() - pillPadding - chipWidth, g.pill.center().y() - chipHeight / 2, chipWidth,
                        chipHeight);
    }
    return g;
}

void DesktopCinematicShell::layoutChildren()
{
    const Geometry g = geometry();
    const QRect panel = g.panel.toRect();
    m_body->setGeometry(panel);
    // The panel's rounded corners clip the page in it, inside the panel's outline so that the
    // page never covers the edge.
    const double edge = m_look.panel.outline ? std::ceil(m_look.panel.outline->width) : 0;
    // A mask is in the body's own coordinates, hence the origin at 0, 0. The outline width is
    // rounded up and also taken off the radius, which keeps both curves concentric: radius 30 with
    // an outline of 1.5 gives an inset of 2 and a radius of 28.
    m_body->setMask(QRegion(BoxDecoration::roundedPath(QRectF(QPointF(0, 0), panel.size()).adjusted(edge, edge, -edge, -edge),
                                                       std::max(0.0, m_look.panel.radius - edge))
                                .toFillPolygon()
                                .toPolygon()));
    const double tabsLeft = g.pill.left() + pillPadding + g.titleWidth + gap;
    const double tabsRight = g.chip.isNull() ? g.pill.right() - pillPadding : g.chip.left() - gap;
    const int n = int(m_buttons.size());
    // Also keeps the division below from dividing by zero.
    if (n == 0)
        return;
    // The tabs share the space between title and chip equally: four tabs in 500 get (500 - 3 * 8)
    // / 4 = 119 each. When the title and chip leave no room, the width is 0 rather than negative.
    const double tabWidth = std::max(0.0, (tabsRight - tabsLeft - tabGap * (n - 1)) / n);
    // Each position is computed from the unrounded width and rounded only at the end, so rounding
    // errors do not add up along the strip.
    for (int i = 0; i < n; ++i)
        m_buttons[i]->setGeometry(QRectF(tabsLeft + i * (tabWidth + tabGap), g.pill.top() + pillPadding, tabWidth,
                                         g.pill.height() - 2 * pillPadding)
                                      .toRect());
}

void DesktopCinematicShell::resizeEvent(QResizeEvent *)
{
    layoutChildren();
    // Only a hidden shell renders ahead. While visible, frame() draws for the size at hand, so
    // dragging the window edge does not start a background job for each step.
    if (isVisible() || size().isEmpty())
        return;
    refreshLook();
    prerender(size());
}

void DesktopCinematicShell::prerender(QSize size)
{
    // A pending frame of this size can be kept, because refreshLook discards it whenever the look
    // changes.
    if (m_pendingFrame.isValid() && m_pendingSize == size)
        return;
    m_pendingSize = size;
    // The worker gets its own copies of size, look and geometry, so it never touches the widget,
    // which may change or be destroyed meanwhile.
    m_pendingFrame =
        QtConcurrent::run(renderFrame, size, devicePixelRatioF(), m_look, frameGeometry(size, ThemeScope::of(this)));
}

bool DesktopCinematicShell::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        // The look comes first, since the layout takes the body's mask from its outline and
        // radius. Layout and repaint follow even if the look is unchanged.
        refreshLook();
        layoutChildren();
        repaintAll();
        return true;
    }
    return QWidget::event(event);
}

// Runs on a worker or on the GUI thread, so it uses only its arguments and returns a QImage;
// QPixmap belongs to the GUI thread.
QImage DesktopCinematicShell::renderFrame(QSize size, qreal dpr, const ShellFrameLook &look, const Geometry &g)
{
    // Dithered: the templates' gradient panels band at 8 bits per channel.
    return DitheredImage::render(
        size, dpr, false,
        [&](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            // Painted from back to front: the ornaments lie over the panel, and the bar comes last
            // so that nothing covers it.
            p.fillRect(QRect(QPoint(0, 0), size), look.pageFill);
            look.panel.paint(p, g.panel);
            look.paintOrnaments(p, g.panel);
            look.bar.paint(p, g.pill);
        },
        DitheredImage::Painting::ConcurrentBands);
}

const QPixmap &DesktopCinematicShell::frame(const Geometry &g)
{
    // Shadows and glows are blurred images: the static frame is drawn once per size and look.
    const qreal dpr = devicePixelRatioF();
    // The cache is compared in device pixels: 1280 x 800 at a ratio of 1.5 needs a pixmap of 1920
    // x 1200.
    const QSize pixelSize = (QSizeF(size()) * dpr).toSize();
    if (m_pendingFrame.isValid()) {
        // Waits for the worker if it has not finished. The result can be taken only once, after
        // which the future is reset.
        m_frameCache = QPixmap::fromImage(m_pendingFrame.takeResult(), Qt::NoFormatConversion);
        m_pendingFrame = {};
    }
    // A frame rendered ahead for another size or pixel ratio fails this test and is drawn again
    // below, on the GUI thread.
    if (!m_frameCache.isNull() && m_frameCache.size() == pixelSize && m_frameCache.devicePixelRatio() == dpr)
        return m_frameCache;
    m_frameCache = QPixmap::fromImage(renderFrame(size(), dpr, m_look, g), Qt::NoFormatConversion);
    return m_frameCache;
}

void DesktopCinematicShell::paintEvent(QPaintEvent *)
{
    // The theme is first known once the shell sits under the root's scope.
    if (refreshLook()) {
        for (QAbstractButton *b : std::as_const(m_buttons))
            b->update();
    }
    const AppTheme &theme = ThemeScope::of(this);
    const Geometry g = geometry();
    // Refers to the member pixmap, so it must be fetched after refreshLook, which clears that
    // pixmap.
    const QPixmap &cached = frame(g);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(0, 0, cached);

    QFont titleFont = theme.font(theme.text.titleSmall);
    titleFont.setWeight(QFont::Bold);
    p.setFont(titleFont);
    p.setPen(m_look.titleInk);
    // The spare pixel leaves room for rounding, as drawText clips to its rectangle.
    p.drawText(QRectF(g.pill.left() + pillPadding, g.pill.top(), g.titleWidth + 1, g.pill.height()),
               Qt::AlignLeft | Qt::AlignVCenter, m_title);

    if (!g.chip.isNull()) {
        // Title and chip are painted live over the cached background, so a new status text needs
        // no new frame.
        m_look.chip.paintFill(p, g.chip);
        m_look.chip.paintOutline(p, g.chip);
        const QColor ink = m_look.ink;
        paintDesktopIcon(p, m_statusIcon,
                         QRectF(g.chip.left() + 12, g.chip.center().y() - chipIconSize / 2, chipIconSize, chipIconSize),
                         ink);
        const QFont chipFont = theme.font(theme.text.labelMedium);
        p.setFont(chipFont);
        p.setPen(ink);
        // Takes off the same 48 that geometry() added around the text; a chip at its cap of 220
        // leaves 172.
        const QRectF textRect(g.chip.left() + 12 + chipIconSize + 8, g.chip.top(),
                              g.chip.width() - 12 - chipIconSize - 8 - 12, g.chip.height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(chipFont).elidedText(m_statusText, Qt::ElideRight, textRect.width()));
    }
}

} // namespace tavimo
