/*
 * Lets a tour step read what the running app shows and bring it to a known state. The lookups all
 * start from shownWindows(): the picture, the text list and the header's typed widget search cover
 * the same windows. The coroutines follow one pattern: trigger a change, poll with waitFor() until
 * the screen reflects it, then look again, because waiting hands control back to the event loop
 * and widgets may go meanwhile. menuStep() packs such a sequence with a check that reads the
 * result.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "app/tavimo_app.h"
#include "state/app_state.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoroTimer>
#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace tavimo::tour {

// The look to return to is read from the settings here, so construct the context before any step
// changes template or theme.
TourContext::TourContext(AppState &state, TavimoApp &window, TourDemo demo)
    : m_state(state), m_window(window), m_demo(std::move(demo)), m_runTemplate(state.settings().uiTemplate),
      m_runTheme(state.settings().themeMode)
{
}

QCoro::Task<> TourContext::restoreRunLook()
{
    if (m_state.settings().uiTemplate != m_runTemplate)
        co_await m_state.appearanceSettings().setUiTemplate(m_runTemplate);
    if (m_state.settings().themeMode != m_runTheme)
        co_await m_state.appearanceSettings().setThemeMode(m_runTheme);
}

QList<QWidget *> TourContext::shownWindows() const
{
    // The main window is listed without a visibility test, so the list is never empty and a size
    // above 1 means another window is open.
    QList<QWidget *> out{&m_window};
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != &m_window && top->isVisible() && !top->isMinimized()
            && top->windowType() != Qt::ToolTip && top->windowType() != Qt::Desktop)
            out.append(top);
    return out;
}

QPixmap TourContext::screenshot() const
{
    // QWidget::grab() renders just the main window's own widget tree, so another window needs a
    // screen grab. contrastFailures() uses the same size test to choose screen or window
    // coordinates; change both together.
    if (shownWindows().size() > 1) {
        // The screen holds what each window last flushed; on a loaded machine a sheet's newest
        // rows may not be there yet. Lay out and paint every window now, in request order
        // before the grab.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QWidget *top : shownWindows())
            top->repaint();
        if (QScreen *screen = m_window.screen())
            return screen->grabWindow(0);
    }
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
        // isVisible() stays true for a widget scrolled or clipped out of view; the empty visible
        // region rules those out.
        if (!w->isVisible() || w->visibleRegion().isEmpty())
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            out.append(label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            out.append(button->text());
        else if (auto *field = qobject_cast<QLineEdit *>(w))
            out.append(field->text());
        // Added besides the widget's own text, so one button can give two entries.
        if (!w->accessibleName().isEmpty())
            out.append(w->accessibleName());
        // Rows an item view paints rather than makes as widgets.
        if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
            const QRect shown = view->viewport()->rect();
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                // Only column 0 of the rows directly under the view's root is read; child rows of
                // a tree are not.
                const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
                if (!view->visualRect(index).intersects(shown))
                    continue;
                out.append(index.data(Qt::DisplayRole).toString());
                out.append(index.data(Qt::AccessibleDescriptionRole).toString());
            }
        }
    }
    // A null QString equals an empty one, so this drops every empty entry.
    out.removeAll(QString());
    return out;
}

bool TourContext::showsText(const QString &text) const
{
    // The match is case-sensitive and within a single entry: words split over two labels are not
    // found together.
    for (const QString &t : visibleTexts())
        if (t.contains(text))
            return true;
    return false;
}

// Arguments and tasks are named: GCC 12 destroys temporaries of a co_await expression twice.
QCoro::Task<> waitFor(std::function<bool()> done)
{
    using namespace std::chrono_literals;
    // 200 rounds of 50 ms make the 10 s. A condition that already holds costs no pause, and
    // running out of time is not reported, so callers test the outcome themselves.
    for (int i = 0; i < 200 && !done(); ++i) {
        QCoro::Task<> pause = QCoro::sleepFor(50ms);
        co_await std::move(pause);
    }
}

QCoro::Task<QPointer<DesktopWorkspace>> shownWorkspace(TourContext &ctx)
{
    if (Navigator *nav = ctx.window().navigator())
        nav->popUntilFirst();
    std::function<bool()> shown = [&ctx] { return ctx.visible<DesktopWorkspace>() != nullptr; };
    QCoro::Task<> showing = waitFor(shown);
    co_await std::move(showing);
    // Looked up afresh after the wait; null here is how a timeout shows.
    co_return QPointer<DesktopWorkspace>(ctx.visible<DesktopWorkspace>());
}

QCoro::Task<QPointer<DesktopWorkspace>> englishWorkspace(TourContext &ctx)
{
    QCoro::Task<QPointer<DesktopWorkspace>> showing = shownWorkspace(ctx);
    QPointer<DesktopWorkspace> w = co_await std::move(showing);
    if (!w)
        co_return w;
    QCoro::Task<> english = ctx.state().appearanceSettings().setDesktopUiLanguage(u"enUs"_qs);
    co_await std::move(english);
    // The workspace may have been destroyed during the language change; the QPointer is then null
    // and is returned as such.
    if (w)
        w->controller()->hideSidebar();
    co_return w;
}

DesktopDetailPage *detailPage(TourContext &ctx)
{
    DesktopWorkspace *w = ctx.visible<DesktopWorkspace>();
    // Also null when the section on view is some other page.
    return w ? qobject_cast<DesktopDetailPage *>(w->sections()->view()) : nullptr;
}

} // namespace tavimo::tour

namespace tavimo::tour {

QCoro::Task<> closeOpenMenu()
{
    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
        menu->close();
    // Popups other than a QMenu, such as a drop-down list, neither get closed nor hold up this
    // wait.
    co_await waitFor([] { return !qobject_cast<QMenu *>(QApplication::activePopupWidget()); });
}

TourStep menuStep(const QString &name, std::function<QWidget *(TourContext &)> control)
{
    return {name,
            [control](TourContext &ctx) -> QCoro::Task<> {
                // A menu left by an earlier step would satisfy the wait below at once, and the
                // check would read the wrong menu.
                co_await closeOpenMenu();
                QPointer<QWidget> at = control(ctx);
                // Without a control nothing is clicked, and the check then reports that the menu
                // is not open.
                if (!at)
                    co_return;
                // The menu runs its own loop inside the click; the tour goes on inside it.
                QTimer::singleShot(0, at, [at] {
                    QTest::mouseClick(at, Qt::LeftButton, {}, at->rect().center());
                });
                co_await waitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; });
            },
            [name](TourContext &) -> QString {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu || !menu->isVisible())
                    return u"the menu is not open"_qs;
                if (menu->actions().isEmpty())
                    return u"the menu holds no entry"_qs;
                // Empty text stands for success: a visible menu with at least one action.
                return {};
            }};
}

} // namespace tavimo::tour
