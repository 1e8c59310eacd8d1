#pragma once

#include "ui/components/box_decoration.h"

#include <QPointer>
#include <QWidget>

namespace tavimo {

// The shadows or glow of a box that reach beyond the widget drawing it: a widget cannot paint
// outside its own rectangle, so the underlay stands in the host, under the target, and paints
// the shadows of the target's rectangle there. It follows the target's place, size and
// visibility, and lets pointer events through.
class ShadowUnderlay : public QWidget
{
    Q_OBJECT
public:
    enum class Stacking {
        // Just under the host's child that holds the target.
        UnderTarget,
        // Under every child of the host, so that one box's glow never lies over its neighbours.
        Lowest,
    };

    // host: an ancestor of the target (its parent when null). The underlay is deleted with
    // the target.
    ShadowUnderlay(QWidget *target, QWidget *host = nullptr, Stacking stacking = Stacking::UnderTarget);

    void setShadows(const QList<BoxShadow> &shadows, double radius);
    const QList<BoxShadow> &shadows() const { return m_shadows; }
    // Clips the shadows to the host's rounded rectangle of this radius (a rounded video surface
    // keeps its corners); 0 leaves only the host's own edges.
    void setHostCornerRadius(double radius);
    // Places the underlay again; the target's moves and resizes do so by themselves, moves of
    // the ancestors between it and the host do not.
    void follow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void attach(QWidget *host);
    QRect targetRect() const;

    QPointer<QWidget> m_target;
    // No host given: the host is the target's parent, whichever it becomes.
    bool m_hostIsParent;
    Stacking m_stacking;
    QList<BoxShadow> m_shadows;
    double m_radius = 0;
    double m_hostRadius = 0;
};

} // namespace tavimo
