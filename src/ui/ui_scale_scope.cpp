/*
 * Keeps the interface scale of a subtree and derives an automatic one from the window width where
 * no scope exists.
 */
#include "ui/ui_scale_scope.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {
constexpr double minRootScale = 0.25;
constexpr double maxRootScale = 2.0;
} // namespace

UiScaleScope::UiScaleScope(QWidget *host, double scale) : InheritedScope(host), m_scale(scale) {}

void UiScaleScope::setScale(double scale)
{
    const double old = m_scale;
    // Stored before notifying, so dependants that read the scale in response see the new value.
    m_scale = scale;
    if (updateShouldNotify(old))
        notifyDependants();
}

bool UiScaleScope::updateShouldNotify(double oldScale) const
{
    // A NaN scale notifies on each call, even when the old one was NaN too.
    return std::isnan(m_scale) || m_scale != oldScale;
}

double UiScaleScope::autoScaleFor(const QWidget *context)
{
    if (!context)
        return 1.0;
    return autoScaleForWidth(context->window()->width());
}

double UiScaleScope::autoScaleForWidth(double width)
{
    if (width <= 0)
        return 1.0;
    // Upper bounds are exclusive: a width of 420 gives 0.95 and 600 gives 1.0.
    if (width < 420)
        return 0.92;
    if (width < 520)
        return 0.95;
    if (width < 600)
        return 0.98;
    return 1.0;
}

UiScaleScope *UiScaleScope::maybeOf(const QWidget *context)
{
    UiScaleScope *scope = nearest<UiScaleScope>(context);
    if (scope)
        scope->addDependant(context);
    return scope;
}

double UiScaleScope::rootScale(double autoScale, double uiScaleFactor)
{
    // For example, 0.92 times 3 is 2.76 and is cut to 2.0.
    return std::clamp(autoScale * uiScaleFactor, minRootScale, maxRootScale);
}

double uiScale(const QWidget *context)
{
    if (const UiScaleScope *scope = UiScaleScope::maybeOf(context))
        return scope->scale();
    // This path registers no dependant, so the caller is not told when the window width changes.
    return UiScaleScope::autoScaleFor(context);
}

} // namespace tavimo
