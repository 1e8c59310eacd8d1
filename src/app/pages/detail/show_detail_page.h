#pragma once

#include "app/pages/detail/show_detail_controller.h"

#include "ui/navigator.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace tavimo {

class Navigator;
namespace tv_detail_view {
class FocusMemory;
}

// The window layout of the show page: header picture with the navigation row, hero panel,
// seasons, chapters, people, similar items and, for a playable item, the floating dock of the
// version, audio and subtitle choice.
class ShowDetailPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int wideWidth = 980;
    static constexpr int headerHeight = 340;
    static constexpr int dockSpacer = 88;
    // Columns of the chapter grid at a window width: 4 from 900, 3 from 600, else 2.
    static int chapterColumns(int width);

    ShowDetailPage(ShowDetailArgs args, AppState &appState, Navigator *navigator, DetailPageServices services = {},
                   QWidget *parent = nullptr);

    ShowDetailController &controller() { return *m_controller; }
    QWidget *dock() const { return m_dock; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *buildLoaded();
    QWidget *buildHero(const MediaItem &item, bool series, bool wide);
    QWidget *buildDock();
    QWidget *buildSeasonPanel();
    QWidget *buildUnwatchedRow(const MediaItem &series);
    QWidget *unwatchedCard(const MediaItem &episode, int position, const MediaItem &season, const MediaItem &series);
    QWidget *buildSeasonRow(const MediaItem &series, const MediaItem &season, int position);
    QCoro::Task<> pickSeason();
    QCoro::Task<> pickEpisode();
    void placeDock();
    QCoro::Task<> pickVersion();
    QCoro::Task<> pickAudio();
    QCoro::Task<> pickSubtitle();

    QPointer<Navigator> m_navigator;
    ShowDetailController *m_controller;
    tv_detail_view::FocusMemory *m_focusMemory = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_dock = nullptr;
    // Carried from body to body so that the plugins in them live as long as the page.
    QPointer<QWidget> m_heroSlot;
    QPointer<QWidget> m_bottomSlot;
    bool m_wide = false;
    int m_chapterColumns = 0;
    // What each action button showed at the last build, so a changed one switches its content.
    QHash<QString, QString> m_actionKeys;
};

} // namespace tavimo
