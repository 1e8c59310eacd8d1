#pragma once

#include "ui/deferred_call.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class QAbstractScrollArea;
class QScrollBar;
class QWidget;

namespace tavimo {

// Reports the vertical scrolls of a section's scrollables at depth 0: the first vertical scroll
// areas under the section view that no other scroll area holds, found wherever they stand in
// the view and whenever the view builds them (a page may build its list only once results came).
// A wheel turned up over one already at its top is reported as a scroll to the top, which moves
// nothing. Lives as long as the view it watches.
class ContentScrollWatcher : public QObject
{
    Q_OBJECT
public:
    // delta: how far the position moved; pixels: the position after the move.
    using Callback = std::function<void(int delta, int pixels)>;

    ContentScrollWatcher(QWidget *view, Callback onScroll);

    // A horizontal rail (its vertical bar always off, its horizontal one not) is not vertical.
    static bool scrollsVertically(const QAbstractScrollArea *area);
    // The scroll bars it reports, for tests.
    QList<QScrollBar *> watchedBars() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleScan();
    void scan();
    void hook(QAbstractScrollArea *area);

    QPointer<QWidget> m_view;
    Callback m_onScroll;
    QSet<QObject *> m_containers;
    QList<QPointer<QScrollBar>> m_bars;
    QSet<QObject *> m_viewports;
    DeferredCall m_scanLater{this, [this] { scan(); }};
};

} // namespace tavimo
