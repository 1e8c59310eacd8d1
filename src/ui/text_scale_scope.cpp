/*
 * Hands widgets the scaler of their nearest scope and records them as dependants, so that
 * setScaler can notify them.
 */
#include "ui/text_scale_scope.h"

namespace tavimo {

TextScaleScope::TextScaleScope(QWidget *host, SnappedTextScaler scaler) : InheritedScope(host), m_scaler(scaler) {}

void TextScaleScope::setScaler(SnappedTextScaler scaler)
{
    if (scaler == m_scaler)
        return;
    m_scaler = scaler;
    notifyDependants();
}

SnappedTextScaler TextScaleScope::of(const QWidget *context)
{
    if (TextScaleScope *scope = nearest<TextScaleScope>(context)) {
        scope->addDependant(context);
        return scope->scaler();
    }
    // With no context to ask, a ratio of 1.0 rounds to whole logical pixels.
    return SnappedTextScaler(TextScaler::noScaling(), context ? context->devicePixelRatioF() : 1.0);
}

} // namespace tavimo
