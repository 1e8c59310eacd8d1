#pragma once

#include <QImage>
#include <QPainterPath>

class QPainter;
class QWidget;

namespace tavimo {

// Backdrop blur for widgets: renders what lies behind a widget (its ancestors' own painting
// and the siblings stacked below it at every level) and blurs it with a Gaussian of the
// given sigma.
class BackdropBlur
{
public:
    static constexpr double defaultSigma = 18.0;

    // What lies behind rect (in widget coordinates), without the widget and its children.
    static QImage capture(const QWidget *widget, const QRect &rect);
    // A Gaussian blur approximated by three box passes, at reduced resolution for large sigmas.
    static QImage blur(const QImage &image, double sigma);
    // Paints the blurred backdrop of the widget's rect, clipped to clip.
    static void paint(QPainter &painter, const QWidget *widget, const QPainterPath &clip, double sigma);
    // True while a backdrop is being captured: nested blurs are skipped then.
    static bool capturing();
};

} // namespace tavimo
