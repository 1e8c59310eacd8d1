/*
 * Keeps one table from host widget to the scopes it carries, and tells the widgets that read a
 * scope when its value changes. Construction and destruction keep the table in step with the
 * scopes' lifetimes, and hostedBy answers the walk up the parents from it. Reads register through
 * addDependant; notifyDependants sends the living ones an event and then emits changed.
 */
#include "ui/inherited_scope.h"

#include <QCoreApplication>

#include <algorithm>

namespace tavimo {

namespace {

// Touched on the interface thread only, as the widgets are; never destroyed, so that scopes
// outliving the statics at exit still find it.
QHash<const QObject *, QList<InheritedScope *>> &scopeHosts()
{
    static auto *hosts = new QHash<const QObject *, QList<InheritedScope *>>;
    return *hosts;
}

} // namespace

InheritedScope::InheritedScope(QWidget *host) : QObject(host), m_host(host)
{
    if (host)
        scopeHosts()[host].append(this);
}

InheritedScope::~InheritedScope()
{
    // The host may be partly destroyed when it deletes this child, so m_host serves as a key here
    // and is not dereferenced.
    auto &hosts = scopeHosts();
    if (const auto found = hosts.find(m_host); found != hosts.end()) {
        found->removeOne(this);
        if (found->isEmpty())
            hosts.erase(found);
    }
}

const QList<InheritedScope *> *InheritedScope::hostedBy(const QWidget *host)
{
    const auto &hosts = scopeHosts();
    const auto found = hosts.constFind(host);
    return found == hosts.cend() ? nullptr : &*found;
}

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
    if (const auto found = m_dependantIndex.constFind(context); found != m_dependantIndex.cend()) {
        // A gone widget's address may come back as a new widget: it takes the old place.
        QPointer<QWidget> &slot = m_dependants[*found];
        if (!slot)
            slot = widget;
        return;
    }
    if (m_dependants.size() >= m_pruneAt)
        pruneDependants();
    m_dependantIndex.insert(context, m_dependants.size());
    m_dependants.append(widget);
}

void InheritedScope::pruneDependants() const
{
    m_dependants.removeIf([](const QPointer<QWidget> &w) { return w.isNull(); });
    // Removing entries shifts the positions, so the index is rebuilt from the survivors alone.
    m_dependantIndex.clear();
    m_dependantIndex.reserve(m_dependants.size());
    for (qsizetype i = 0; i < m_dependants.size(); ++i)
        m_dependantIndex.insert(m_dependants.at(i).data(), i);
    // With 100 survivors the next pruning waits until the list holds 200.
    m_pruneAt = std::max<qsizetype>(64, 2 * m_dependants.size());
}

void InheritedScope::notifyDependants()
{
    // Walks a copy, because a handler may read the scope again and so append to or prune
    // m_dependants.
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
