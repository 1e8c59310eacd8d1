#pragma once

#include <QColor>
#include <QObject>

class QVariantAnimation;
class QWidget;

namespace tavimo {

// The 140 ms fade between a control's rest and hover colours. The page builds its controls anew
// on every change, so a control that appears under a resting pointer starts hovered, as the one
// it replaced was, without fading in again.
class DetailHoverFade : public QObject
{
    Q_OBJECT
public:
    static constexpr int durationMs = 140;
    explicit DetailHoverFade(QWidget *owner, int durationMs = DetailHoverFade::durationMs);
    int duration() const;

    void setHovered(bool hovered);
    bool hovered() const { return m_hovered; }
    double progress() const { return m_progress; }
    QColor mix(const QColor &rest, const QColor &hover) const;
    // Takes the hovered state from where the pointer rests, at once.
    void syncToPointer();
    // The pointer rests on the widget or one of its children, not on something above it.
    static bool pointerOver(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_owner;
    QVariantAnimation *m_animation;
    bool m_hovered = false;
    // Shown in this event-loop turn: a hover now is the one the replaced control had.
    bool m_fresh = false;
    double m_progress = 0;
};

} // namespace tavimo
