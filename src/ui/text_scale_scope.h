#pragma once

#include "ui/inherited_scope.h"
#include "ui/snapped_text_scaler.h"

namespace tavimo {

// The text scaler in force for a subtree. The root view places one; the font sizes of the
// theme in its ThemeScope are already scaled by it, so views use it only for sizes of their
// own.
class TextScaleScope : public InheritedScope
{
    Q_OBJECT
public:
    TextScaleScope(QWidget *host, SnappedTextScaler scaler);

    const SnappedTextScaler &scaler() const { return m_scaler; }
    // Dependants hear of a replacement only when the scaler differs.
    void setScaler(SnappedTextScaler scaler);

    // The nearest scope's scaler, with the context registered as its dependant; without a
    // scope, no scaling snapped to the context's device pixels.
    static SnappedTextScaler of(const QWidget *context);

private:
    SnappedTextScaler m_scaler;
};

} // namespace tavimo
