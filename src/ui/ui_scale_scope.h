#pragma once

#include "ui/inherited_scope.h"

namespace tavimo {

// The interface scale by which pages multiply their sizes, gaps and font sizes.
class UiScaleScope : public InheritedScope
{
    Q_OBJECT
public:
    UiScaleScope(QWidget *host, double scale);

    double scale() const { return m_scale; }
    // Replaces the value; dependants hear of it only when updateShouldNotify says so.
    void setScale(double scale);
    // A different number, or a scale that is not a number.
    bool updateShouldNotify(double oldScale) const;

    // The automatic scale for the width of the context's window.
    static double autoScaleFor(const QWidget *context);
    static double autoScaleForWidth(double width);
    // The nearest scope, with the context registered as its dependant; nullptr when none.
    static UiScaleScope *maybeOf(const QWidget *context);
    // The scale the root places: automatic scale times the user's factor, within 0.25..2.
    static double rootScale(double autoScale, double uiScaleFactor);

private:
    double m_scale;
};

// The scale of the nearest UiScaleScope, or the automatic scale of the context's window.
double uiScale(const QWidget *context);

} // namespace tavimo
