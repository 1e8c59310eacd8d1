/*
 * Connects the section pages to the workspace controller: the build functions create a page with
 * the controller's current state and with callbacks that lead back into it, and the update
 * functions push later changes into a page already built. The updates find out what they were
 * given by casting the widget, so a caller can pass whichever section is on show. A view of
 * another type is left alone.
 */
#include "app/desktop_ui/workspace/desktop_home_sections_glue.h"

#include "app/desktop_ui/pages/desktop_library_page.h"
#include "app/desktop_ui/pages/desktop_search_page.h"
#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/workspace/desktop_section_views.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"

#include <QPointer>

namespace tavimo {

QWidget *buildDesktopLibrarySection(DesktopWorkspaceController &controller)
{
    // The home lives inside the workspace, which owns the controller; only pages pushed over
    // the workspace can outlive it, so what they keep is guarded.
    QPointer<DesktopWorkspaceController> guard(&controller);
    DesktopWorkspaceController *c = &controller;
    DesktopLibraryPageActions actions;
    // May be called after the workspace has gone, and then does nothing.
    actions.openItem = [guard](const MediaItem &item) {
        if (guard)
            guard->openDetail(item);
    };
    // This callback and the next return the controller's result through a plain pointer, so they
    // must be called only while the controller lives.
    actions.openLibraryItems = [c](QString id, QString title) { return c->openLibraryItems(std::move(id), std::move(title)); };
    actions.push = [c](std::function<QWidget *()> build, DesktopPageTransitionStyle style) {
        return c->openPage(std::move(build), style);
    };
    return new DesktopLibraryPage(controller.appState(), controller.navigation().homeTab(), controller.language(),
                                  controller.refreshToken(), std::move(actions));
}

// The search query is read once, at the build; the update functions below do not pass on a later
// one.
QWidget *buildDesktopSearchSection(DesktopWorkspaceController &controller)
{
    QPointer<DesktopWorkspaceController> c(&controller);
    return new DesktopSearchPage(
        controller.appState(), controller.navigation().searchQuery(),
        [c](const MediaItem &item, const std::optional<ServerProfile> &server) {
            if (c)
                c->openDetail(item, server);
        },
        controller.language());
}

namespace {
// Shared by the build and the language update, so that the placeholder's title reads the same
// either way.
QString noDetailText(const DesktopWorkspaceController &controller)
{
    return controller.pick(u"No detail selected"_qs, u"未选择详情内容"_qs);
}
} // namespace

QWidget *buildDesktopDetailPlaceholder(DesktopWorkspaceController &controller)
{
    return new DesktopSectionPlaceholder(noDetailText(controller), QString());
}

void updateDesktopLibrarySection(QWidget *view, DesktopWorkspaceController &controller)
{
    // The cast gives null for another section or a null view, and the call then has no effect.
    if (auto *page = qobject_cast<DesktopLibraryPage *>(view))
        page->setRefreshToken(controller.refreshToken());
}

void updateDesktopSectionLanguage(QWidget *view, DesktopWorkspaceController &controller)
{
    const DesktopUiLanguage language = controller.language();
    if (auto *library = qobject_cast<DesktopLibraryPage *>(view))
        library->setLanguage(language);
    else if (auto *search = qobject_cast<DesktopSearchPage *>(view))
        search->setLanguage(language);
    else if (auto *detail = qobject_cast<DesktopDetailPage *>(view))
        detail->setLanguage(language);
    else if (auto *placeholder = qobject_cast<DesktopSectionPlaceholder *>(view))
        placeholder->setTitle(noDetailText(controller));
}

} // namespace tavimo
