#pragma once

class QWidget;

namespace tavimo {

class DesktopWorkspaceController;

// The workspace's library and search section views and its empty detail section, wired to its
// controller.
QWidget *buildDesktopLibrarySection(DesktopWorkspaceController &controller);
QWidget *buildDesktopSearchSection(DesktopWorkspaceController &controller);
// The detail section while it has no view model to show.
QWidget *buildDesktopDetailPlaceholder(DesktopWorkspaceController &controller);
// Hands the library section on show the workspace's refresh counter.
void updateDesktopLibrarySection(QWidget *view, DesktopWorkspaceController &controller);
// Hands the section view on show the interface language, which a view keeps across changes of
// it (its key stays), so that its texts follow at once.
void updateDesktopSectionLanguage(QWidget *view, DesktopWorkspaceController &controller);

} // namespace tavimo
