#pragma once

class QWidget;

namespace tavimo {

class DesktopWorkspaceController;

// The library and search section views of the workspace, wired to its controller.
QWidget *buildDesktopLibrarySection(DesktopWorkspaceController &controller);
QWidget *buildDesktopSearchSection(DesktopWorkspaceController &controller);
// Hands the library section on show the workspace's refresh counter.
void updateDesktopLibrarySection(QWidget *view, DesktopWorkspaceController &controller);
// Hands the section view on show the interface language, which a view keeps across changes of
// it (its key stays), so that its texts follow at once.
void updateDesktopSectionLanguage(QWidget *view, DesktopWorkspaceController &controller);

} // namespace tavimo
