#pragma once

#include "prefs/preferences.h"

#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tavimo {
class AppState;
class DesktopDetailPage;
class DesktopWorkspace;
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
    // Dialogs and sheets in windows of their own count as on screen too.
    template<typename T>
    T *visible() const
    {
        for (QWidget *top : shownWindows()) {
            if (auto *self = qobject_cast<T *>(top))
                return self;
            for (T *w : top->findChildren<T *>())
                if (w->isVisible() && !w->visibleRegion().isEmpty())
                    return w;
        }
        return nullptr;
    }
    // The main window first, then every other visible top-level window.
    QList<QWidget *> shownWindows() const;
    // The picture of what is on screen: the main window, or the whole screen when another
    // window (a dialog) is open above it.
    QPixmap screenshot() const;
    // Texts of the visible labels, buttons, fields and accessible names.
    QStringList visibleTexts() const;
    bool showsText(const QString &text) const;

    // Back to the template and brightness the run was started in, after steps that picture
    // other looks.
    QCoro::Task<> restoreRunLook();

private:
    AppState &m_state;
    UiTemplate m_runTemplate;
    ThemeMode m_runTheme;
    TavimoApp &m_window;
    TourDemo m_demo;
};

// Polls `done` every 50 ms until it holds, for at most 10 s.
QCoro::Task<> waitFor(std::function<bool()> done);
// Back to the first route, once the workspace shows there; null when it does not.
QCoro::Task<QPointer<DesktopWorkspace>> shownWorkspace(TourContext &ctx);
// Back to the first route, the workspace in English with its sidebar hidden; null when the
// workspace is not shown or goes while the language changes.
QCoro::Task<QPointer<DesktopWorkspace>> englishWorkspace(TourContext &ctx);
// What the workspace's home fails to show (its libraries with their covers, its rails with
// their first covers), or an empty text.
QString missingDesktopHome(TourContext &ctx);
// The desktop detail page shown in the visible workspace, if any.
DesktopDetailPage *detailPage(TourContext &ctx);

} // namespace tavimo::tour
