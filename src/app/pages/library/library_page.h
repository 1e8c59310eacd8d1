#pragma once

#include "app/pages/library/library_page_controller.h"
#include "server_api/services/library_info.h"

#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QToolButton;

namespace tavimo {

class AppState;
class GlassAppBar;
class Navigator;

// The active server's libraries as tiles or rows: sort by name, hide, reload, open one.
class LibraryPage : public QWidget
{
    Q_OBJECT
public:
    // Opens a library's items page; without it the page pushes one on its own navigator.
    using OpenLibrary = std::function<void(const LibraryInfo &)>;

    explicit LibraryPage(AppState &appState, OpenLibrary openLibrary = {}, QWidget *parent = nullptr);

    LibraryPageController &controller() { return *m_controller; }
    QToolButton *sortButton() const { return m_sortButton; }
    QToolButton *layoutButton() const { return m_layoutButton; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    // The tile or row widgets, in order.
    QList<QWidget *> entries() const { return m_entries; }
    QString bodyText() const;
    bool showsSpinner() const;

    void openLibrary(const LibraryInfo &library);

private:
    void render();
    Navigator *navigator() const;

    AppState &m_appState;
    LibraryPageController *m_controller;
    OpenLibrary m_openLibrary;
    GlassAppBar *m_bar = nullptr;
    QToolButton *m_sortButton = nullptr;
    QToolButton *m_layoutButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QList<QWidget *> m_entries;
};

} // namespace tavimo
