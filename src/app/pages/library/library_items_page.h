#pragma once

#include "app/pages/library/library_items_controller.h"
#include "state/server_access.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedLayout;
class QToolButton;

namespace tavimo {

class AppState;
class GlassAppBar;
class Navigator;
class OptionChip;
class RevealBox;
class VirtualTileGrid;

// The library items page: sort and filter controls over a poster grid. All rules live in
// LibraryItemsController; this view renders it and forwards input.
class LibraryItemsPage : public QWidget
{
    Q_OBJECT
public:
    // Without onOpenItem a tapped item goes to openDetail (when given).
    LibraryItemsPage(AppState &appState, QString parentId, QString title, LibraryItemsController::Options options = {},
                     std::function<void(const MediaItem &)> openDetail = {}, QWidget *parent = nullptr);

    LibraryItemsController &controller() { return *m_controller; }
    QWidget *topControls() const { return m_controls; }
    QWidget *filterPanel() const { return m_panel; }
    // Opens and closes the filter panel with its animation.
    RevealBox *filterPanelBox() const { return m_panelBox; }
    QScrollArea *gridScroll() const { return m_scroll; }
    QLabel *messageLabel() const { return m_message; }
    QLineEdit *field(LibraryItemsController::Field field) const { return m_fieldEdits[size_t(field)]; }
    // The chip or pill with this text, or null.
    OptionChip *findChip(const QString &text) const;
    // The tiles made now: those in view and a row either side.
    QList<QWidget *> gridTiles() const;
    // The number of items in the grid, made or not.
    int gridItemCount() const;
    VirtualTileGrid *grid() const { return m_grid; }

    // Starts the controller's load sequence; the page calls it when first shown.
    void start();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    void renderControls();
    void renderPanel();
    void renderContent();
    void applyControlsVisibility();
    void openSortMenu();
    void animateToTop();
    void scheduleFillCheck();
    void bindTile(QWidget *tile, int index);
    Navigator *navigator() const;
    QWidget *makeRow(const QString &label, QWidget *&flowHost);
    void refill(QWidget *flowHost, const QList<QWidget *> &widgets);
    QLineEdit *makeField(LibraryItemsController::Field field, const QString &hint, int width);

    AppState &m_appState;
    LibraryItemsController *m_controller;
    std::function<void(const MediaItem &)> m_openDetail;
    bool m_started = false;

    GlassAppBar *m_bar = nullptr;
    QWidget *m_controls = nullptr;
    QWidget *m_pills = nullptr;
    QWidget *m_panel = nullptr;
    RevealBox *m_panelBox = nullptr;
    QWidget *m_ratingRow = nullptr;
    QWidget *m_yearRow = nullptr;
    QWidget *m_genreRow = nullptr;
    QWidget *m_statusRow = nullptr;
    QWidget *m_playedRow = nullptr;
    QWidget *m_favoriteRow = nullptr;
    QWidget *m_customRow = nullptr;
    QWidget *m_customRowFrame = nullptr;
    std::array<QLineEdit *, 5> m_fieldEdits{};
    QToolButton *m_orderButton = nullptr;
    // What the sort and filter pills say now.
    QString m_pillsKey;

    QStackedLayout *m_contentStack = nullptr;
    QWidget *m_spinnerPage = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_noMatchPage = nullptr;
    QLabel *m_noMatchText = nullptr;
    QWidget *m_noMatchSpinner = nullptr;
    QToolButton *m_continueButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    VirtualTileGrid *m_grid = nullptr;
    QWidget *m_loadingCell = nullptr;
    QToolButton *m_gridContinue = nullptr;
    // The items the grid shows and the server access their pictures come from, as of the
    // last build.
    QList<MediaItem> m_shown;
    std::optional<ServerAccess> m_access;
    std::optional<quint64> m_shownGeneration;
    bool m_shownLoadingCell = false;
    int m_lastScrollValue = 0;
    bool m_fillCheckScheduled = false;
};

} // namespace tavimo
