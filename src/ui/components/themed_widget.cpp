#include "ui/components/themed_widget.h"

#include "ui/inherited_scope.h"

namespace tavimo {

bool ThemedWidget::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        themeChanged();
        return true;
    }
    // A widget moved under another scope takes that scope's theme.
    if (event->type() == QEvent::ParentChange)
        themeChanged();
    return QWidget::event(event);
}

void ThemedWidget::themeChanged()
{
    updateGeometry();
    update();
}

} // namespace tavimo
