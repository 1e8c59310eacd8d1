#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tavimo {
class AppState;
class TavimoApp;
} // namespace tavimo

namespace tavimo::tour {

// Where the demo servers of this run listen (from scripts/tour, through the environment).
struct TourDemo
{
    QString serverUrl;
    QString username;
    QString password;
    QString serverName;
    QString routeUrl;   // another address of the same server; may be empty
    QString danmakuUrl; // the fake danmaku API; may be empty
};

// What a step works with: the running app and the demo servers, plus lookups over what is on
// screen.
class TourContext
{
public:
    TourContext(AppState &state, TavimoApp &window, TourDemo demo);

    AppState &state() const { return m_state; }
    TavimoApp &window() const { return m_window; }
    const TourDemo &demo() const { return m_demo; }

    // The first widget of type T that is visible on screen, or nullptr.
    template<typename T>
    T *visible() const
    {
        for (T *w : windowWidget()->findChildren<T *>())
            if (w->isVisible() && !w->visibleRegion().isEmpty())
                return w;
        return nullptr;
    }
    // Texts of the visible labels, buttons, fields and accessible names.
    QStringList visibleTexts() const;
    bool showsText(const QString &text) const;

private:
    QWidget *windowWidget() const;

    AppState &m_state;
    TavimoApp &m_window;
    TourDemo m_demo;
};

} // namespace tavimo::tour
