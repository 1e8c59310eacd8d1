#include "ui/inherited_scope.h"

#include <QCoreApplication>

namespace tavimo {

InheritedScope::InheritedScope(QWidget *host) : QObject(host) {}

QEvent::Type InheritedScope::changeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void InheritedScope::addDependant(const QWidget *context) const
{
    if (!context)
        return;
    auto *widget = const_cast<QWidget *>(context);
    m_dependants.removeIf([](const QPointer<QWidget> &w) { return w.isNull(); });
    for (const QPointer<QWidget> &w : std::as_const(m_dependants))
        if (w == widget)
            return;
    m_dependants.append(widget);
}

void InheritedScope::notifyDependants()
{
    const QList<QPointer<QWidget>> dependants = m_dependants;
    for (const QPointer<QWidget> &w : dependants) {
        if (!w)
            continue;
        QEvent event(changeEventType());
        QCoreApplication::sendEvent(w, &event);
    }
    emit changed();
}

} // namespace tavimo
