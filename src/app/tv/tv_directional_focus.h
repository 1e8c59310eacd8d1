#pragma once

#include <QObject>

class QWidget;

namespace tavimo {

// Moves the keyboard focus with the arrow keys, as a remote's direction pad does: to the
// nearest visible focusable widget of the page that lies in the pressed direction.
class TvDirectionalFocus : public QObject
{
    Q_OBJECT
public:
    explicit TvDirectionalFocus(QWidget *page);

    // The widget that focus moves to from the current one; nullptr when none lies that way.
    QWidget *target(QWidget *from, int key) const { return nearest(m_page, from, key); }
    // The same search among the focusable widgets inside `page`, for pages that move focus themselves.
    static QWidget *nearest(QWidget *page, QWidget *from, int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_page;
};

} // namespace tavimo
