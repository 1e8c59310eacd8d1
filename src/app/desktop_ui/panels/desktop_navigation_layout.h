#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace tavimo {

// The frame of the workspace: a diagonal background gradient, the top bar that collapses as
// the content scrolls, the content, and the sidebar floating over a scrim. It keeps no state:
// its owner sets what it shows and hears of a tap on the scrim.
class DesktopNavigationLayout : public QWidget
{
    Q_OBJECT
public:
    static constexpr double sidebarWidth = 264;
    static constexpr double scrimAlpha = 0.32;
    static constexpr int topBarHeight = 60;
    static constexpr double topBarGap = 22;
    static constexpr int collapseMs = 180;
    // Below this much of the bar, it takes no clicks.
    static constexpr double clickableFrom = 0.05;

    DesktopNavigationLayout(QWidget *sidebar, QWidget *topBar, QWidget *content,
                            std::function<void()> onDismissSidebar, QWidget *parent = nullptr);

    void setGradient(QColor start, QColor end);
    void setSidebarVisible(bool visible);
    // Clamped to 0..1; the bar moves there over 180 ms.
    void setTopBarVisibility(double visibility);
    // Jumps to the end of a running collapse.
    void finishAnimations();

    double topBarVisibility() const { return m_target; }
    // The fraction drawn now, on its way to topBarVisibility.
    double shownTopBarFraction() const { return m_shown; }
    bool topBarTakesClicks() const;
    QWidget *scrim() const { return m_scrim; }
    QWidget *topBarSlot() const { return m_topBarSlot; }
    std::pair<QColor, QColor> gradient() const { return {m_start, m_end}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutChildren();

    QWidget *m_sidebar;
    QWidget *m_topBar;
    QWidget *m_content;
    QWidget *m_topBarSlot;
    QWidget *m_scrim;
    QGraphicsOpacityEffect *m_topBarOpacity;
    QColor m_start, m_end;
    double m_target = 1;
    double m_shown = 1;
    QVariantAnimation *m_animation;
    QImage m_gradientCache;
};

} // namespace tavimo
