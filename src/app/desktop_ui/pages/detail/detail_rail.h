#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/pages/detail/detail_rail_motion.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;
class QScrollBar;
class QToolButton;
class QVariantAnimation;

namespace tavimo {

// A horizontal rail of detail cards with its own scroll position, optional slide buttons and
// mouse-wheel scrolling that moves the rail sideways.
class DetailRail : public QWidget
{
    Q_OBJECT
public:
    struct Shape
    {
        int cardGap = 16;
        int height = 140;
        // 0: no slide buttons and no flags (the seasons rail).
        int minimumSlideStep = 0;
    };
    DetailRail(Shape shape, DesktopUiLanguage language, QWidget *parent = nullptr);

    void addCard(QWidget *card);
    // Runs once, one event-loop turn after the rail is first shown, before the flags are computed.
    void setFirstFrameStep(std::function<void()> step) { m_firstFrameStep = std::move(step); }

    rail_motion::Extent extent() const;
    bool canScrollForward() const { return m_canScrollForward; }
    bool canScrollBack() const { return m_canScrollBack; }
    double slideDelta() const;
    void slideBy(double delta);
    // Moves to an offset, animated with an ease-out curve or at once.
    void animateTo(double target, int durationMs, bool easeOut);
    void jumpTo(double target);
    // False when the signal moves nothing.
    bool handleScrollDelta(QPointF scrollDelta);
    // The running (or last) offset animation: its end value and duration.
    const QVariantAnimation *animation() const { return m_animation; }
    QToolButton *leftButton() const { return m_left; }
    QToolButton *rightButton() const { return m_right; }
    QScrollArea *list() const { return m_scroll; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateScrollButtons();
    QScrollBar *bar() const;

    Shape m_shape;
    QScrollArea *m_scroll;
    QWidget *m_strip;
    QHBoxLayout *m_cards;
    QToolButton *m_left = nullptr;
    QToolButton *m_right = nullptr;
    QVariantAnimation *m_animation;
    std::function<void()> m_firstFrameStep;
    bool m_shownOnce = false;
    bool m_canScrollForward = false;
    bool m_canScrollBack = false;
};

} // namespace tavimo
