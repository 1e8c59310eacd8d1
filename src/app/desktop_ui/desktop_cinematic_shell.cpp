#include "app/desktop_ui/desktop_cinematic_shell.h"

#include "ui/inherited_scope.h"
#include "ui/theme_scope.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tavimo {

namespace {

constexpr double pillTop = 12;
constexpr double pillSideMargin = 16;
constexpr double pillPadding = 10;
constexpr double pillRadius = 28;
constexpr double pillMinWidth = 320;
constexpr double pillMaxWidth = 980;
constexpr double pillWidthFactor = 0.72;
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

QColor pageColor(bool dark) { return dark ? QColor(0xFF080B11) : QColor(0xFFF3F5FA); }
QColor surfaceFill(bool dark) { return dark ? QColor::fromRgba(0xD1111620) : QColor::fromRgba(0xECFFFFFF); }
QColor surfaceBorder(bool dark) { return dark ? QColor(255, 255, 255, qRound(0.1 * 255)) : QColor(0, 0, 0, qRound(0.08 * 255)); }
QColor mutedInk(bool dark) { return dark ? QColor(0xFFB6BDC8) : QColor(0xFF4B5563); }

// One tab of the strip: icon and label centred, filled when selected.
class CinematicTabButton : public QAbstractButton
{
public:
    CinematicTabButton(DesktopCinematicTab tab, QWidget *parent) : QAbstractButton(parent), m_tab(std::move(tab))
    {
        setText(m_tab.label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    bool selected = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = ThemeScope::of(this);
        const bool dark = theme.isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (selected) {
            QColor border = dark ? QColor(0xFF60A5FA) : QColor(0xFF2563EB);
            border.setAlphaF(dark ? 0.65 : 0.45);
            p.setPen(QPen(border, 1));
            p.setBrush(QColor(0xFF3B82F6));
            p.drawRoundedRect(r, tabRadius, tabRadius);
        } else if (hasFocus()) {
            p.setPen(QPen(mutedInk(dark), 1));
            p.drawRoundedRect(r, tabRadius, tabRadius);
        }
        const QColor ink = selected ? QColor(Qt::white) : mutedInk(dark);
        QFont font = theme.font(theme.text.labelLarge);
        font.setWeight(QFont::Weight(selected ? 600 : 500));
        const QFontMetricsF fm(font);
        const double room = std::max(0.0, width() - 2 * tabRadius - tabIconSize - 8);
        const QString label = fm.elidedText(m_tab.label, Qt::ElideRight, room);
        const double contentWidth = tabIconSize + 8 + fm.horizontalAdvance(label);
        const double x = (width() - contentWidth) / 2;
        paintDesktopIcon(p, m_tab.icon, QRectF(x, (height() - tabIconSize) / 2, tabIconSize, tabIconSize), ink);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(x + tabIconSize + 8, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    }

private:
    DesktopCinematicTab m_tab;
};

} // namespace

DesktopCinematicShell::DesktopCinematicShell(AppState &appState, QList<DesktopCinematicTab> tabs, int selectedIndex,
                                             std::function<void(int)> onTabSelected, QWidget *body, QString title,
                                             QString statusText, DesktopIcon statusIcon, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_tabs(std::move(tabs)), m_selectedIndex(selectedIndex),
      m_onTabSelected(std::move(onTabSelected)), m_body(body), m_title(std::move(title)),
      m_statusText(std::move(statusText)), m_statusIcon(statusIcon)
{
    m_body->setParent(this);
    for (int i = 0; i < m_tabs.size(); ++i) {
        auto *button = new CinematicTabButton(m_tabs[i], this);
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            // Reported also for the tab already selected: the owner decides.
            if (m_onTabSelected)
                m_onTabSelected(i);
        });
        m_buttons.append(button);
    }
    setSelectedIndex(selectedIndex);
}

QAbstractButton *DesktopCinematicShell::tabButton(int index) const { return m_buttons.value(index); }

void DesktopCinematicShell::setSelectedIndex(int index)
{
    m_selectedIndex = index;
    for (int i = 0; i < m_buttons.size(); ++i) {
        static_cast<CinematicTabButton *>(m_buttons[i])->selected = i == index;
        m_buttons[i]->update();
    }
}

void DesktopCinematicShell::setStatusText(QString text)
{
    if (text == m_statusText)
        return;
    m_statusText = std::move(text);
    layoutChildren();
    update();
}

bool DesktopCinematicShell::dark() const { return ThemeScope::of(this).isDark(); }

DesktopCinematicShell::Geometry DesktopCinematicShell::geometry() const
{
    const AppTheme &theme = ThemeScope::of(this);
    Geometry g;
    const double available = std::max(0.0, width() - 2 * pillSideMargin);
    const double pillWidth = std::min(std::clamp(available * pillWidthFactor, pillMinWidth, pillMaxWidth), available);
    QFont labelFont = theme.font(theme.text.labelLarge);
    const double tabHeight = 2 * tabVerticalPadding + std::max(tabIconSize, QFontMetricsF(labelFont).height());
    g.pill = QRectF((width() - pillWidth) / 2, pillTop, pillWidth, tabHeight + 2 * pillPadding);
    g.panel = QRectF(panelInset, panelTop, std::max(0.0, width() - 2 * panelInset),
                     std::max(0.0, height() - panelTop - panelInset));

    QFont titleFont = theme.font(theme.text.titleSmall);
    titleFont.setWeight(QFont::Bold);
    g.titleWidth = QFontMetricsF(titleFont).horizontalAdvance(m_title);
    if (!m_statusText.isEmpty()) {
        const QFontMetricsF fm(theme.font(theme.text.labelMedium));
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
    m_body->setGeometry(g.panel.toRect());
    const double tabsLeft = g.pill.left() + pillPadding + g.titleWidth + gap;
    const double tabsRight = g.chip.isNull() ? g.pill.right() - pillPadding : g.chip.left() - gap;
    const int n = int(m_buttons.size());
    if (n == 0)
        return;
    const double tabWidth = std::max(0.0, (tabsRight - tabsLeft - tabGap * (n - 1)) / n);
    for (int i = 0; i < n; ++i)
        m_buttons[i]->setGeometry(QRectF(tabsLeft + i * (tabWidth + tabGap), g.pill.top() + pillPadding, tabWidth,
                                         g.pill.height() - 2 * pillPadding)
                                      .toRect());
}

void DesktopCinematicShell::resizeEvent(QResizeEvent *) { layoutChildren(); }

bool DesktopCinematicShell::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        layoutChildren();
        update();
        for (QAbstractButton *b : std::as_const(m_buttons))
            b->update();
        return true;
    }
    return QWidget::event(event);
}

void DesktopCinematicShell::paintEvent(QPaintEvent *)
{
    const bool isDark = dark();
    const AppTheme &theme = ThemeScope::of(this);
    const Geometry g = geometry();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pageColor(isDark));

    p.setPen(QPen(surfaceBorder(isDark), 1));
    p.setBrush(surfaceFill(isDark));
    p.drawRoundedRect(g.panel.adjusted(0.5, 0.5, -0.5, -0.5), panelRadius, panelRadius);

    // The pill's shadow: a few widening translucent outlines offset downwards.
    const double shadowAlpha = isDark ? 0.28 : 0.1;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        const double spread = 22.0 * (i + 1) / 6;
        p.setBrush(QColor(0, 0, 0, qRound(255 * shadowAlpha / 6)));
        p.drawRoundedRect(g.pill.translated(0, 10).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                          pillRadius + spread / 2, pillRadius + spread / 2);
    }
    p.setPen(QPen(surfaceBorder(isDark), 1));
    p.setBrush(surfaceFill(isDark));
    p.drawRoundedRect(g.pill.adjusted(0.5, 0.5, -0.5, -0.5), pillRadius, pillRadius);

    QFont titleFont = theme.font(theme.text.titleSmall);
    titleFont.setWeight(QFont::Bold);
    p.setFont(titleFont);
    p.setPen(isDark ? QColor(Qt::white) : QColor(0xFF111827));
    p.drawText(QRectF(g.pill.left() + pillPadding, g.pill.top(), g.titleWidth + 1, g.pill.height()),
               Qt::AlignLeft | Qt::AlignVCenter, m_title);

    if (!g.chip.isNull()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isDark ? QColor(255, 255, 255, qRound(0.08 * 255)) : QColor(0, 0, 0, qRound(0.05 * 255)));
        p.drawRoundedRect(g.chip, 16, 16);
        const QColor ink = mutedInk(isDark);
        paintDesktopIcon(p, m_statusIcon,
                         QRectF(g.chip.left() + 12, g.chip.center().y() - chipIconSize / 2, chipIconSize, chipIconSize),
                         ink);
        const QFont chipFont = theme.font(theme.text.labelMedium);
        p.setFont(chipFont);
        p.setPen(ink);
        const QRectF textRect(g.chip.left() + 12 + chipIconSize + 8, g.chip.top(),
                              g.chip.width() - 12 - chipIconSize - 8 - 12, g.chip.height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(chipFont).elidedText(m_statusText, Qt::ElideRight, textRect.width()));
    }
}

} // namespace tavimo
