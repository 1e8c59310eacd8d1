/*
 * Builds the episode panel's rows from the state of the episode picker. opened starts the load of
 * the seasons, and render draws whatever state is there: loading, an error with a retry button, or
 * the season chooser with the episodes. render also drives the loading, as asking the picker for
 * episodes and specs starts the requests not yet made. Clicks go back to the picker, whose state
 * the next render reads.
 */
#include "app/pages/network_playback/episode_side_panel.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/episode_list_row.h"
#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "core/guarded_task.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tavimo {

EpisodeSidePanel::EpisodeSidePanel(PlayNetworkController &playback, DesktopChromeController &chrome, QWidget *parent)
    : SidePanelBody(u"episodePanel"_qs, parent), m_playback(playback), m_chrome(chrome)
{
}

void EpisodeSidePanel::opened()
{
    startGuarded(m_playback.episodes().ensureLoaded());
}

// Can be called as often as wanted: it sums up the visible state in a key and leaves the rows
// alone when that has not changed. Otherwise it clears them and builds everything anew.
void EpisodeSidePanel::render()
{
    EpisodePickerController &picker = m_playback.episodes();
    const std::optional<MediaItem> season = picker.shownSeason();
    EpisodePickerController::EpisodesState episodes;
    // Episodes are asked for only once the seasons have settled, since this call starts a request
    // for a season that has none recorded.
    if (season && !picker.seasonsLoading() && !picker.seasonsError())
        episodes = picker.episodesOf(season->id);
    const bool wide = window() && window()->width() >= 1400;
    // Anything new that the rows depend on has to enter this key, or a change of it will not be
    // drawn. With season s2 of s1 and s2, list mode, a wide window and one episode e1 without a
    // spec yet, the key is "0|s2|010|s1|s2|e1-- · --".
    QString key = QString::number(picker.seasonsLoading()) + picker.seasonsError().value_or(QString()) + u'|'
        + (season ? season->id : QString()) + u'|' + QString::number(picker.gridMode()) + QString::number(wide)
        + QString::number(episodes.loading) + episodes.error.value_or(QString());
    for (const MediaItem &s : picker.seasons())
        key += u'|' + s.id;
    // Asking for each spec here starts its load, in grid mode too. When a spec arrives its text
    // changes the key, and the rows are rebuilt with the real numbers.
    for (const MediaItem &e : std::as_const(episodes.episodes))
        key += u'|' + e.id + EpisodePickerController::specLine(picker.mediaSpecOf(e));
    if (!contentChanged(key))
        return;
    clearRows();
    const auto retryButton = [this](std::function<void()> retry) {
        auto *button = addButton(u"重试"_qs, u"episodeRetry"_qs, u"refresh"_qs);
        connect(button, &QAbstractButton::clicked, this, std::move(retry));
    };
    // Loading is tested first, then the error, so the chooser is built only when the seasons are
    // in and one of them can be shown.
    if (picker.seasonsLoading()) {
        addText(u"…"_qs, false, true);
    } else if (picker.seasonsError()) {
        addText(*picker.seasonsError(), false, true);
        retryButton([this] { startGuarded(m_playback.episodes().ensureLoaded()); });
    } else if (!season) {
        addText(u"暂无可选剧集"_qs, false, true);
    } else {
        auto *header = new QHBoxLayout;
        auto *seasons = new QComboBox(widget());
        seasons->setObjectName(u"episodeSeasons"_qs);
        seasons->setToolTip(u"季度"_qs);
        for (int i = 0; i < picker.seasons().size(); ++i) {
            // The season id travels as item data, so the choice does not depend on labels, which
            // may be equal.
            seasons->addItem(EpisodePickerController::seasonLabel(picker.seasons().at(i), i), picker.seasons().at(i).id);
            if (picker.seasons().at(i).id == season->id)
                seasons->setCurrentIndex(i);
        }
        // activated fires only when the user picks an entry, not on setCurrentIndex. Filling the
        // box during a rebuild thus does not change the shown season.
        connect(seasons, &QComboBox::activated, this, [this, seasons](int index) {
            m_playback.episodes().setShownSeasonId(seasons->itemData(index).toString());
        });
        header->addWidget(seasons, 1);
        auto *grid = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip, QString(), widget());
        grid->setIconName(u"grid_view"_qs);
        grid->setObjectName(u"episodeGridMode"_qs);
        grid->setToolTip(u"正方形模式"_qs);
        grid->setActive(picker.gridMode());
        // The two buttons each set a fixed mode instead of toggling, so clicking the active one
        // keeps the mode.
        connect(grid, &QAbstractButton::clicked, this, [this] { m_playback.episodes().setGridMode(true); });
        auto *list = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip, QString(), widget());
        list->setIconName(u"view_list"_qs);
        list->setObjectName(u"episodeListMode"_qs);
        list->setToolTip(u"条形模式"_qs);
        list->setActive(!picker.gridMode());
        connect(list, &QAbstractButton::clicked, this, [this] { m_playback.episodes().setGridMode(false); });
        header->addWidget(grid);
        header->addWidget(list);
        column()->addLayout(header);

        const QString seasonId = season->id;
        // Serves only episodes that carry no season number of their own.
        const qint64 seasonNumber = season->parentIndexNumber.value_or(1);
        if (episodes.loading) {
            addText(u"…"_qs, false, true);
        } else if (episodes.error) {
            addText(u"加载失败：" + *episodes.error, false, true);
            // The id is captured by value, because the local season is gone by the time the button
            // is clicked.
            retryButton([this, seasonId] { m_playback.episodes().retrySeason(seasonId); });
        } else if (episodes.episodes.isEmpty()) {
            addText(u"暂无剧集"_qs, false, true);
        } else if (picker.gridMode()) {
            auto *tiles = new QGridLayout;
            const int columns = wide ? 5 : 4;
            for (int i = 0; i < episodes.episodes.size(); ++i) {
                const MediaItem &e = episodes.episodes.at(i);
                auto *tile = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip,
                                                      EpisodePickerController::episodeMark(e, i + 1, seasonNumber), widget());
                tile->setObjectName(u"episodeTile_"_qs + e.id);
                tile->setActive(e.id == m_playback.args().itemId);
                // The episode is copied into the handler, as the list it comes from ends with this
                // call.
                connect(tile, &QAbstractButton::clicked, this, [this, e] { m_playback.episodes().playEpisode(e); });
                // Fills row by row: with five columns, index 7 lands in row 1, column 2.
                tiles->addWidget(tile, i / columns, i % columns);
            }
            column()->addLayout(tiles);
        } else {
            for (int i = 0; i < episodes.episodes.size(); ++i) {
                const MediaItem &e = episodes.episodes.at(i);
                // An episode without an index is numbered by its place in the list: the third one,
                // with a season number of 2, becomes S02E03. The grid arrives at the same marks.
                const QString mark = EpisodePickerController::episodeMark(e, e.indexNumber.value_or(i + 1), seasonNumber);
                // A row is never left without a name: a blank one is replaced by the mark.
                const QString name = e.name.trimmed().isEmpty() ? mark : e.name.trimmed();
                auto *row = new EpisodeListRow(widget());
                row->setObjectName(u"episodeRow_"_qs + e.id);
                row->setContent(mark, name, EpisodePickerController::specLine(picker.mediaSpecOf(e)),
                                e.id == m_playback.args().itemId);
                // The season is passed along to supply the picture for an episode that has none.
                row->setThumbnailUrl(picker.thumbnailUrl(e, *season));
                connect(row, &QAbstractButton::clicked, this, [this, e] { m_playback.episodes().playEpisode(e); });
                column()->addWidget(row);
            }
        }
    }
    finishRows();
}

} // namespace tavimo
