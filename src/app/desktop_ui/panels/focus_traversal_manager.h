#pragma once

#include <QObject>

class QWidget;

namespace tavimo {

// Keyboard traversal of a subtree: the arrow keys move the focus to the nearest focusable view
// in their direction (not while a text field has the focus: there they move the caret); Tab
// and Shift+Tab keep the toolkit's order. Key repeats move on as well.
class FocusTraversalManager : public QObject
{
    Q_OBJECT
public:
    explicit FocusTraversalManager(QWidget *host);

    // The nearest focusable view from the focused one in the direction of an arrow key; null
    // when there is none.
    static QWidget *nextInDirection(QWidget *host, QWidget *from, int arrowKey);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_host;
};

} // namespace tavimo
