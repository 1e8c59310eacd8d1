#include "tour_context.h"

#include "app/tavimo_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>

namespace tavimo::tour {

TourContext::TourContext(AppState &state, TavimoApp &window, TourDemo demo)
    : m_state(state), m_window(window), m_demo(std::move(demo))
{
}

QList<QWidget *> TourContext::shownWindows() const
{
    QList<QWidget *> out{&m_window};
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != &m_window && top->isVisible() && !top->isMinimized()
            && top->windowType() != Qt::ToolTip && top->windowType() != Qt::Desktop)
            out.append(top);
    return out;
}

QPixmap TourContext::screenshot() const
{
    if (shownWindows().size() > 1)
        if (QScreen *screen = m_window.screen())
            return screen->grabWindow(0);
    return m_window.grab();
}

QStringList TourContext::visibleTexts() const
{
    QStringList out;
    QList<QWidget *> widgets;
    for (QWidget *top : shownWindows()) {
        widgets.append(top);
        widgets.append(top->findChildren<QWidget *>());
    }
    for (QWidget *w : widgets) {
        if (!w->isVisible() || w->visibleRegion().isEmpty())
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            out.append(label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            out.append(button->text());
        else if (auto *field = qobject_cast<QLineEdit *>(w))
            out.append(field->text());
        if (!w->accessibleName().isEmpty())
            out.append(w->accessibleName());
    }
    out.removeAll(QString());
    return out;
}

bool TourContext::showsText(const QString &text) const
{
    for (const QString &t : visibleTexts())
        if (t.contains(text))
            return true;
    return false;
}

} // namespace tavimo::tour
