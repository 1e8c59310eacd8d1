#pragma once

#include <QEvent>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tavimo {

// A value carried from a widget to every widget below it: the scope is a child object of its
// host widget, and the nearest scope of a type is found by walking up the parent chain.
// Widgets that read a scope become its dependants and receive a ScopeChangeEvent whenever its
// value changes in a way the scope's change rule counts.
class InheritedScope : public QObject
{
    Q_OBJECT
public:
    explicit InheritedScope(QWidget *host);
    ~InheritedScope() override;

    QWidget *host() const { return qobject_cast<QWidget *>(parent()); }

    // The type of the event sent to dependants after a change.
    static QEvent::Type changeEventType();

    // Widgets read their scopes on every paint, so the walk asks a table of hosts instead of
    // scanning each ancestor's children (a grid's tiles, every one of them for every tile).
    template<typename Scope>
    static Scope *nearest(const QWidget *context)
    {
        for (const QWidget *w = context; w; w = w->parentWidget())
            if (const QList<InheritedScope *> *scopes = hostedBy(w))
                for (InheritedScope *scope : *scopes)
                    if (auto *typed = qobject_cast<Scope *>(scope))
                        return typed;
        return nullptr;
    }

signals:
    void changed();

protected:
    void addDependant(const QWidget *context) const;
    void notifyDependants();

private:
    // The scopes a widget hosts in the order they were made, or null when it hosts none. A
    // scope stays with the host it was made for.
    static const QList<InheritedScope *> *hostedBy(const QWidget *host);
    void pruneDependants() const;

    const QObject *m_host;

    // In the order they first read the scope; the index makes a repeated read constant-time
    // (widgets read their scopes on every paint). Gone widgets are pruned once they make up
    // half of the list, so the cost stays amortised constant.
    mutable QList<QPointer<QWidget>> m_dependants;
    mutable QHash<const QWidget *, qsizetype> m_dependantIndex;
    mutable qsizetype m_pruneAt = 64;
};

} // namespace tavimo
