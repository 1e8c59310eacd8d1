#pragma once

#include <QObject>

class QWidget;

namespace tavimo {

// Keyboard traversal of a subtree: the arrow keys move the focus to the nearest focusable view
// in their direction (not while a text field has the focus: there they move the caret), and the
// scroll areas around the view scroll it into sight; Tab and Shift+Tab keep the toolkit's order.
// Key repeats move on as well. A focused view that uses an arrow itself keeps it; a scroll area
// on the way up (a rail, the page) never takes it to scroll.
class FocusTraversalManager : public QObject
{
    Q_OBJECT
public:
    explicit FocusTraversalManager(QWidget *host);

    // The nearest focusable view from the focused one in the direction of an arrow key; null
    // when there is none. Scroll areas themselves are passed by: their contents are the views.
    static QWidget *nextInDirection(QWidget *host, QWidget *from, int arrowKey);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_host;
};

} // namespace tavimo
