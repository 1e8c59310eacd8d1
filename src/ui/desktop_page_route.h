#pragma once

#include "ui/navigator.h"

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace tavimo {

// How a moving page or section is drawn at one moment of its transition.
struct DesktopTransitionFrame
{
    double opacity = 1;
    // Horizontal offset as a fraction of the view's width; positive is to the right.
    double offsetFraction = 0;
    double scale = 1;
    // Turn about the vertical centre line, in radians, with the projective term below.
    double rotation = 0;
    double perspective = 0;

    // The moves every transition is made of, at progress t from 0 to 1, each ending at rest.
    // Slides in from an offset while fading up from an opacity.
    static DesktopTransitionFrame slide(double t, double fromOpacity, double fromOffset);
    // Fades up from nothing.
    static DesktopTransitionFrame fade(double t);
    // Turns in from an angle, fading up from an opacity.
    static DesktopTransitionFrame turn(double t, double fromOpacity, double fromRotation, double perspective);
    // Grows from a scale while fading up from nothing.
    static DesktopTransitionFrame settle(double t, double fromScale);

    bool operator==(const DesktopTransitionFrame &) const = default;
};

double easeOutCubic(double t);
double easeInCubic(double t);

// A transition's run from 0 to 1 over the given time, not yet started: each step stores its value
// in `progress` and repaints `view`, which owns the animation.
QVariantAnimation *makeDesktopTransitionAnimation(QWidget *view, int durationMs, double *progress);

// The frame of a pushed page for the eased animation value (0 entering, 1 in place).
DesktopTransitionFrame desktopPageRouteFrame(DesktopPageTransitionStyle style, double eased);
// Draws a snapshot of a view in rect as the frame says.
void paintDesktopTransitionFrame(QPainter &painter, const QPixmap &snapshot, const QRectF &rect,
                                 const DesktopTransitionFrame &frame);

// A full page on the application's navigation stack with the desktop animations (what
// Navigator::open puts a page in for a desktop route): the page animates in over 360 ms and, when
// closed, runs the same animation backwards over 360 ms above the page it reveals.
class DesktopPageRoute : public QWidget, public RouteExitTransition
{
    Q_OBJECT
public:
    static constexpr int durationMs = 360;

    // below: what the navigator showed before, painted under the entering page.
    DesktopPageRoute(QWidget *page, DesktopPageTransitionStyle style, QPixmap below = {}, QWidget *parent = nullptr);

    QWidget *page() const { return m_page; }
    DesktopPageTransitionStyle style() const { return m_style; }
    // The animation value in force, 1 once the page stands in place.
    double progress() const { return m_progress; }
    // Jumps to the end of the entry (tests, and a window that is not shown).
    void finishEntry();
    // Lays the leaving picture over `over`; it animates out and removes itself.
    void playExit(QWidget *over) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_page;
    DesktopPageTransitionStyle m_style;
    QVariantAnimation *m_animation = nullptr;
    QPixmap m_snapshot;
    QPixmap m_below;
    double m_progress = 0;
    bool m_started = false;
};

} // namespace tavimo
