#pragma once

#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace tavimo {

// Keys to intents and intents to actions around a subtree: a key press inside it that no inner
// view took is looked up in the shortcuts, and the intent found is carried out by its action.
// Key repeats count.
class DesktopShortcutWrapper : public QObject
{
    Q_OBJECT
public:
    using Shortcuts = QList<std::pair<QKeyCombination, QString>>;
    using Actions = QList<std::pair<QString, std::function<void()>>>;

    DesktopShortcutWrapper(QWidget *host, Shortcuts shortcuts, Actions actions);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_host;
    Shortcuts m_shortcuts;
    Actions m_actions;
};

} // namespace tavimo
