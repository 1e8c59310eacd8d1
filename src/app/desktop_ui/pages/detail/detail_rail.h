#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/pages/detail/detail_rail_motion.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QScrollBar;
class QToolButton;
class QVariantAnimation;

namespace tavimo {

// A horizontal rail of detail cards with its own scroll position, optional slide buttons and
// mouse-wheel scrolling that moves the rail sideways. Cards are built only while they lie in or
// near the viewport, so a season of hundreds of episodes builds a handful at a time; their
// positions come from the fixed pitch, never from measuring a card.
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

    // Builds the card at an index as a child of the given strip.
    using CardBuilder = std::function<QWidget *(int index, QWidget *strip)>;
    // How far beyond each edge of the viewport cards are kept built.
    static constexpr int cacheExtent = 250;

    // The rail's cards: `count` cards of `cardWidth`, the gap between each two.
    void setCards(int count, int cardWidth, CardBuilder build);
    int cardCount() const { return m_count; }
    // The card at an index while it is built, else null.
    QWidget *builtCard(int index) const { return m_built.value(index); }
    QList<int> builtIndexes() const;
    // Runs once, one event-loop turn after the rail is first shown, before the flags are computed.
    void setFirstFrameStep(std::function<void()> step) { m_firstFrameStep = std::move(step); }
    // This rail stands in for one of a rebuilt page: it starts where that one was, in place of
    // its first-frame step.
    void continueFrom(int offset) { m_continueFrom = offset; }
    int offset() const;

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
    // Builds the cards that came near the viewport and releases those that left it.
    void buildVisibleCards();
    QScrollBar *bar() const;

    Shape m_shape;
    QScrollArea *m_scroll;
    QWidget *m_strip;
    int m_count = 0;
    int m_cardWidth = 0;
    CardBuilder m_build;
    QHash<int, QWidget *> m_built;
    QToolButton *m_left = nullptr;
    QToolButton *m_right = nullptr;
    QVariantAnimation *m_animation;
    std::function<void()> m_firstFrameStep;
    std::optional<int> m_continueFrom;
    bool m_shownOnce = false;
    bool m_canScrollForward = false;
    bool m_canScrollBack = false;
};

} // namespace tavimo
