// The TV bars' chip panels (episodes, subtitles, audio, player core) and the season chooser.
#include "app/pages/network_playback/tv_playback_bars.h"

#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/tv_bars_controller.h"
#include "core/guarded_task.h"
#include "ui/components/exec_dialog_answer.h"
#include "ui/components/material_icons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavimo {

// The checks run from the season list inwards, and each early return leaves a spinner or a message
// where chips would be, without asking for focus. Once these pass, the shown season's episodes
// become chips and the chip at `p` is handed to requestPanelFocus.
void TvPlaybackBars::buildEpisodes(QHBoxLayout *row, bool enabled)
{
    EpisodePickerController &e = m_playback.episodes();
    if (e.seasonsLoading())
        return spinner(row);
    // An error that is blank after trimming counts as none and falls through to the check for an
    // empty season list.
    if (const QString error = e.seasonsError().value_or(QString()).trimmed(); !error.isEmpty())
        return message(row, error);
    const QList<MediaItem> seasons = e.seasons();
    if (seasons.isEmpty())
        return message(row, u"暂无可选剧集"_qs);
    const std::optional<MediaItem> season = e.shownSeason();
    if (!season)
        return message(row, u"暂无可选剧集"_qs);
    // With a single season there is nothing to choose, so the chip is left out. `position` is the
    // shown season's index for its label and stays 0 if the id is not in the list.
    if (seasons.size() >= 2) {
        int position = 0;
        for (int i = 0; i < seasons.size(); ++i)
            if (seasons.at(i).id == season->id)
                position = i;
        // Added to the row before the episodes are looked at, so another season can still be
        // picked while this one is loading, has failed or is empty.
        addChip(row, EpisodePickerController::seasonLabel(*season, position), u"video_library"_qs, false, enabled,
                [this] { startGuarded(pickSeason()); }, u"tvSeasonChip"_qs);
    }
    const EpisodePickerController::EpisodesState state = e.episodesOf(season->id);
    if (state.loading)
        return spinner(row);
    if (state.error)
        return message(row, u"加载剧集失败"_qs);
    if (state.episodes.isEmpty())
        return message(row, u"暂无剧集"_qs);
    const QString itemId = m_playback.args().itemId;
    // Stays -1 when the playing item belongs to another season than the one shown.
    int p = -1;
    for (int i = 0; i < state.episodes.size(); ++i)
        if (state.episodes.at(i).id == itemId) {
            p = i;
            break;
        }
    // The name has to be picked before the next line turns "not found" into the first chip. If the
    // playing item is at index 3, that chip is named as selected; if it is absent, `p` goes from
    // -1 to 0 and the first chip gets the fallback name.
    const QString node = p >= 0 ? u"network_player_tv_episode_selected"_qs : u"network_player_tv_episode_fallback"_qs;
    p = std::max(p, 0);
    QHBoxLayout *chips = chipRow(row);
    TvChip *focus = nullptr;
    for (int i = 0; i < state.episodes.size(); ++i) {
        const MediaItem ep = state.episodes.at(i);
        // The episode's own number wins over its place in the list; a third episode without one is
        // labelled 3.
        const QString label = ep.indexNumber ? QString::number(*ep.indexNumber) : QString::number(i + 1);
        // The selected look compares ids rather than using `p`, so a fallback chip can take the
        // focus without being shown as playing. The action keeps its own copy of the episode
        // because the list ends with this method.
        TvChip *chip = addChip(chips, label, QString(), ep.id == itemId, enabled,
                               [this, ep] { m_playback.episodes().playEpisode(ep); }, i == p ? node : QString());
        if (i == p)
            focus = chip;
    }
    chips->addStretch(1);
    requestPanelFocus(TvBarsController::Episodes, focus);
}

bool TvPlaybackBars::tracksListed() const
{
    return m_playback.playerReady() && !m_playback.isExternalStream();
}

// The loop is shared by subtitles and audio, which differ in the callbacks of `spec`. The result
// is null when `focusAt` matches no index, as with -1 or an empty list, and the caller has to
// allow for that.
TvChip *TvPlaybackBars::addTrackChips(QHBoxLayout *chips, const QList<PageTrack> &tracks, const TrackChips &spec,
                                      bool enabled)
{
    TvChip *focus = nullptr;
    for (int i = 0; i < tracks.size(); ++i) {
        const PageTrack t = tracks.at(i);
        const bool at = i == spec.focusAt;
        // `choose` and the track are copied into the action: the callers pass `spec` as a
        // temporary that is gone when this call returns, while the chip can be pressed much later.
        TvChip *chip = addChip(chips, spec.title(t), spec.glyph, spec.selected(t), enabled,
                               [choose = spec.choose, t] { choose(t); }, at ? spec.focusNode : QString());
        if (at)
            focus = chip;
    }
    return focus;
}

// The off chip is added before the tracks, so a stream without subtitles still gets a chip to
// focus and needs no message.
void TvPlaybackBars::buildSubtitles(QHBoxLayout *row, bool enabled)
{
    if (!tracksListed())
        return message(row, u"字幕信息不可用"_qs);
    NetworkTracksController &tracks = m_playback.tracks();
    const QString current = tracks.currentSubtitleId().value_or(QString());
    // The id "no" is what marks subtitles as off. Having no current id is a different case, in
    // which the off chip is not drawn as selected.
    const bool off = current == u"no";
    const QList<PageTrack> list = tracks.tracks().subtitle;
    int p = -1;
    // Entries from an external file are passed over even if their id matches. The `selected`
    // callback below repeats this test, so the focused chip and the highlighted one agree.
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).id == current && !list.at(i).externalFile) {
            p = i;
            break;
        }
    const bool toEntry = !off && p >= 0;
    QHBoxLayout *chips = chipRow(row);
    TvChip *offChip = addChip(chips, u"关闭"_qs, u"subtitles_off"_qs, off, enabled, [this] { m_bars->chooseSubtitlesOff(); },
                              u"network_player_tv_subtitle_fallback"_qs);
    // With the current track at index 1, that chip is named as selected and returned for the
    // focus. When subtitles are off or nothing matches, `focusAt` is -1, null comes back and the
    // off chip takes the focus.
    TvChip *focus = addTrackChips(
        chips, list,
        {u"subtitles"_qs, &SubtitleStreams::trackTitle,
         [current](const PageTrack &t) { return t.id == current && !t.externalFile; },
         [this](const PageTrack &t) { m_playback.tracks().chooseSubtitle(t); }, toEntry ? p : -1,
         u"network_player_tv_subtitle_selected"_qs},
        enabled);
    chips->addStretch(1);
    requestPanelFocus(TvBarsController::Subtitles, focus ? focus : offChip);
}

void TvPlaybackBars::buildAudio(QHBoxLayout *row, bool enabled)
{
    if (!tracksListed())
        return message(row, u"音轨信息不可用"_qs);
    NetworkTracksController &tracks = m_playback.tracks();
    const QList<PageTrack> list = tracks.tracks().audio;
    // Unlike subtitles there is no off chip, so an empty list would leave the panel without
    // anything to focus.
    if (list.isEmpty())
        return message(row, u"暂无音轨"_qs);
    const std::optional<QString> current = tracks.currentAudioId();
    const std::optional<int> found = TvBarsController::audioFocusIndex(list, current);
    QHBoxLayout *chips = chipRow(row);
    // Without a found index the first track takes the focus under the fallback name; index 0
    // exists because an empty list has already returned. `selected` still compares ids, so that
    // chip is not highlighted for being focused.
    TvChip *focus = addTrackChips(
        chips, list,
        {u"audiotrack"_qs, &TvBarsController::audioTrackTitle,
         [current](const PageTrack &t) { return current && t.id == *current; },
         [this](const PageTrack &t) { m_bars->chooseAudio(t); }, found.value_or(0),
         found ? u"network_player_tv_audio_selected"_qs : u"network_player_tv_audio_fallback"_qs},
        enabled);
    chips->addStretch(1);
    requestPanelFocus(TvBarsController::Audio, focus);
}

// The choices are fixed: mpv is marked selected without consulting any state and takes the focus,
// while the Exo chip, labelled as Android only, is given no action.
void TvPlaybackBars::buildCore(QHBoxLayout *row, bool enabled)
{
    QHBoxLayout *chips = chipRow(row);
    TvChip *mpv = addChip(chips, u"mpv"_qs, u"play_circle_filled"_qs, true, enabled, [this] { m_bars->chooseMpvCore(); },
                          u"network_player_tv_core_mpv"_qs);
    addChip(chips, u"Exo（仅 Android）"_qs, u"flash_on"_qs, false, enabled, nullptr, u"network_player_tv_core_exo"_qs);
    chips->addStretch(1);
    requestPanelFocus(TvBarsController::Core, mpv);
}

// ---- season chooser

QCoro::Task<> TvPlaybackBars::pickSeason()
{
    EpisodePickerController &e = m_playback.episodes();
    if (e.seasonsLoading())
        co_return;
    // The bars can be destroyed during either wait below, so `self` is tested after each one
    // before members are used.
    QPointer<TvPlaybackBars> self(this);
    co_await e.ensureLoaded();
    // `self` is tested first, so `e` is not read once the bars are gone.
    if (!self || e.seasons().isEmpty())
        co_return;
    // Read after the wait, so the chooser offers what loading brought in.
    const QList<MediaItem> seasons = e.seasons();
    const std::optional<MediaItem> shown = e.shownSeason();
    // Without a shown season the first one counts as current and is the row marked in the chooser.
    const QString current = (shown ? shown->id : seasons.first().id).trimmed();
    if (current.isEmpty())
        co_return;
    // The two lists run in parallel: the id at an index belongs to the label at that index.
    QStringList labels, ids;
    for (int i = 0; i < seasons.size(); ++i) {
        labels << EpisodePickerController::seasonLabel(seasons.at(i), i);
        ids << seasons.at(i).id;
    }
    QCoro::Task<std::optional<QString>> choosing = showSeasonDialog(this, labels, ids, current);
    const std::optional<QString> answer = co_await std::move(choosing);
    if (!self || !answer)
        co_return;
    const QString id = answer->trimmed();
    // Picking the season already shown changes nothing, so the panel is not rendered again.
    if (id.isEmpty() || id == current)
        co_return;
    // The id is set before rendering because buildEpisodes takes its season from the picker's
    // shownSeason.
    self->m_playback.episodes().setShownSeasonId(id);
    self->render();
}

QCoro::Task<std::optional<QString>> TvPlaybackBars::showSeasonDialog(QWidget *context, QStringList labels,
                                                                      QStringList ids, QString currentId)
{
    QPointer<QDialog> dialog = new QDialog(context);
    // The dialog deletes itself on closing, which is why it is held through a QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(u"tvSeasonDialog"_qs);
    dialog->setWindowTitle(u"选择季"_qs);
    auto *column = new QVBoxLayout(dialog);
    auto *title = new QLabel(u"选择季"_qs, dialog);
    QFont f = title->font();
    f.setWeight(QFont::Bold);
    f.setPixelSize(20);
    title->setFont(f);
    column->addWidget(title);
    auto *list = new QListWidget(dialog);
    list->setObjectName(u"tvSeasonList"_qs);
    list->setFixedSize(520, 420);
    list->setStyleSheet(u"QListWidget::item { padding: 12px; border-bottom: 1px solid rgba(128,128,128,0.3); }"_qs);
    // Each item carries its season id, so the answer does not depend on row numbers. `value(i)`
    // gives an empty string instead of failing if there are fewer ids than labels.
    for (int i = 0; i < labels.size(); ++i) {
        auto *item = new QListWidgetItem(labels.at(i), list);
        if (ids.value(i) == currentId)
            item->setIcon(MaterialIcons::icon(u"check", list->palette().color(QPalette::Text)));
        item->setData(Qt::UserRole, ids.value(i));
        if (ids.value(i) == currentId)
            list->setCurrentItem(item);
    }
    column->addWidget(list);
    auto *cancel = new QPushButton(u"取消"_qs, dialog);
    column->addWidget(cancel, 0, Qt::AlignRight);
    const DialogAnswer<QString> answer;
    // The id is recorded before accept() ends the dialog.
    const auto choose = [dialog, answer](QListWidgetItem *item) {
        answer.give(item->data(Qt::UserRole).toString());
        dialog->accept();
    };
    // Activation covers the Enter key; the click signal lets one click choose on platforms where
    // activation takes a double click.
    QObject::connect(list, &QListWidget::itemActivated, dialog, choose);
    QObject::connect(list, &QListWidget::itemClicked, dialog, choose);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // A QCoro task starts running when called, not when awaited, so the list can be given the
    // focus between starting the dialog and waiting for its answer.
    QCoro::Task<std::optional<QString>> choosing = execDialogAnswer(dialog, answer);
    list->setFocus();
    co_return co_await std::move(choosing);
}

} // namespace tavimo
