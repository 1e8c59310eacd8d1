#include "tour_context.h"

#include "app/tavimo_app.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace tavimo::tour {

TourContext::TourContext(AppState &state, TavimoApp &window, TourDemo demo)
    : m_state(state), m_window(window), m_demo(std::move(demo))
{
}

QWidget *TourContext::windowWidget() const
{
    return &m_window;
}

QStringList TourContext::visibleTexts() const
{
    QStringList out;
    for (QWidget *w : m_window.findChildren<QWidget *>()) {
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
