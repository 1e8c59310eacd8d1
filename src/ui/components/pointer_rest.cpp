/*
 * Looks up the topmost widget of the application under the cursor and accepts the given widget or
 * a descendant; a null or invisible widget gives false.
 */
#include "ui/components/pointer_rest.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

namespace tavimo {

bool pointerRestsOn(const QWidget *widget)
{
    if (!widget || !widget->isVisible())
        return false;
    const QWidget *at = QApplication::widgetAt(QCursor::pos());
    return at && (at == widget || widget->isAncestorOf(at));
}

} // namespace tavimo
