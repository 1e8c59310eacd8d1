#pragma once

#include <QColor>
#include <QObject>

class QVariantAnimation;
class QWidget;

namespace tavimo {

// The 140 ms fade between a control's rest and hover colours.
class DetailHoverFade : public QObject
{
    Q_OBJECT
public:
    static constexpr int durationMs = 140;
    explicit DetailHoverFade(QWidget *owner);

    void setHovered(bool hovered);
    bool hovered() const { return m_hovered; }
    double progress() const { return m_progress; }
    QColor mix(const QColor &rest, const QColor &hover) const;

private:
    QWidget *m_owner;
    QVariantAnimation *m_animation;
    bool m_hovered = false;
    double m_progress = 0;
};

} // namespace tavimo
