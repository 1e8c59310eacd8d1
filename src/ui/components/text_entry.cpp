/*
 * Decides by class, through qobject_cast, whether a widget takes typed text; null fails each cast
 * and gives false.
 */
#include "ui/components/text_entry.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tavimo {

bool isTextEntry(const QWidget *widget)
{
    // Answered here for every combo box, since a read-only one takes no typing.
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

} // namespace tavimo
