// The local screen's phone layout: the app bar over the picture, the transport controls and the
// playlist sheet.
#include "app/pages/local_playback/player_screen.h"

#include "app/pages/local_playback/local_chrome_plate.h"
#include "app/pages/local_playback/local_phone_controls.h"
#include "app/pages/local_playback/local_phone_sheets.h"
#include "app/pages/local_playback/local_surface_layers.h"
#include "app/pages/local_playback/local_top_status_bar.h"
#include "app/pages/plugins/plugin_slot_area.h"
#include "core/guarded_task.h"
#include "player/format_bytes_per_second.h"
#include "player/playback_controls.h"
#include "ui/components/bottom_sheet.h"
#include "ui/components/chrome_fade.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/material_icons.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>

namespace tavimo {

namespace {

// Shared by the app bar's and the controls' fades, so that the two appear and vanish together.
constexpr std::chrono::milliseconds phoneChromeFadeTime{200};

// Lists the playlist's files as they are when the sheet is built, and plays the one that is
// clicked. It does not follow later changes of the playlist.
class PlaylistSheet : public BottomSheet
{
public:
    PlaylistSheet(LocalPlaylist &playlist, QWidget *parent) : BottomSheet(parent)
    {
        setObjectName(u"playlistSheet"_qs);
        if (playlist.files().isEmpty()) {
            auto *empty = new QLabel(u"No playlist items"_qs, this);
            empty->setAlignment(Qt::AlignCenter);
            empty->setMinimumHeight(80);
            body()->addWidget(empty);
            // An empty playlist gets only the label, with no list and no click handler.
            return;
        }
        auto *list = new QListWidget(this);
        list->setObjectName(u"playlistSheetList"_qs);
        for (int i = 0; i < playlist.files().size(); ++i) {
            // Passing the list as parent appends the item, so row i stands for file i. The click
            // handler relies on this, so sorting or filtering the list would play the wrong entry.
            auto *item = new QListWidgetItem(playlist.files().at(i).name, list);
            if (i == playlist.currentIndex())
                item->setIcon(MaterialIcons::icon(u"play_arrow", list->palette().color(QPalette::Text)));
        }
        body()->addWidget(list);
        // Guarded, because the playlist belongs to the controller and may be gone by the time an
        // item is clicked.
        QPointer<LocalPlaylist> c(&playlist);
        connect(list, &QListWidget::itemClicked, this, [this, list, c](QListWidgetItem *item) {
            // The row is read while the list and the item surely exist; only then is the sheet
            // closed and the entry played.
            const int index = list->row(item);
            accept();
            if (c)
                c->playPlaylistEntry(index);
        });
    }
};

} // namespace

// Creates the phone layout's widgets once and leaves their changing parts to renderPhone, which
// finds some of the buttons again by object name. The order of creation matters twice: the row
// shows its buttons in the order they are added, and the overlay has to be raised over siblings
// created after it.
void PlayerScreen::buildPhone()
{
    // The surface's callback does nothing until the player is ready, so the controls cannot be
    // toggled away before there is something to play.
    m_surface = new LocalVideoSurface([this] {
        if (m_controller->state().ready())
            m_controller->chrome().toggleControls();
    }, this);
    m_surface->setObjectName(u"phoneVideoSurface"_qs);
    buildSurfaceLayers();
    m_status = new QLabel(m_surface);
    m_status->setObjectName(u"playbackStatus"_qs);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);

    m_appBar = new LocalChromePlate(0, 0, this);
    m_appBar->setObjectName(u"phoneAppBar"_qs);
    auto *row = new QHBoxLayout(m_appBar);
    row->setContentsMargins(8, 0, 8, 0);
    m_backButton = LocalTopStatusBar::createBackButton(m_appBar);
    connect(m_backButton, &QToolButton::clicked, this, &PlayerScreen::goBack);
    row->addWidget(m_backButton);
    m_title = new QLabel(m_appBar);
    m_title->setObjectName(u"playbackTitle"_qs);
    m_title->setAlignment(Qt::AlignCenter);
    LocalChromePlate::whiteOnPicture(m_title);
    // The stretch gives the title all the spare width and so pushes the actions to the right end.
    row->addWidget(m_title, 1);
    // Appends a button to the row and to m_appBarActions, and returns it so that the caller can
    // give it an object name. Actions that return a task are wrapped in startGuarded by the
    // caller, since a clicked signal has nobody to await them.
    const auto addAction = [this, row](QStringView icon, const QString &tooltip, std::function<void()> act) {
        auto *b = new QToolButton(m_appBar);
        b->setToolTip(tooltip);
        b->setAutoRaise(true);
        LocalChromePlate::whiteOnPicture(b);
        MaterialIcons::set(b, icon, MaterialIcons::large);
        connect(b, &QToolButton::clicked, this, std::move(act));
        row->addWidget(b);
        m_appBarActions.append(b);
        return b;
    };
    addAction(u"playlist_play", u"选集"_qs, [this] { showPlaylistSheet(); });
    addAction(u"auto_awesome", u"Anime4K"_qs, [this] { startGuarded(LocalPhoneSheets::showAnime4kSheet(this, m_controller->state(), m_controller->panels())); });
    addAction(u"audiotrack", u"音轨"_qs, [this] { LocalPhoneSheets::showAudioSheet(this, m_controller->panels()); });
    addAction(u"subtitles", u"字幕"_qs, [this] { LocalPhoneSheets::showSubtitleSheet(this, m_controller->panels()); });
    addAction(u"comment", u"弹幕"_qs, [this] { startGuarded(LocalPhoneSheets::showDanmakuSheet(this, m_controller->danmaku(), m_controller->playlist())); });
    // The object names set here and on the orientation action are the keys renderPhone looks them
    // up by. Renamed on one side only, a button would silently stop updating, as the lookup just
    // skips a null result.
    addAction(u"memory", u"切换软解"_qs, [this] { startGuarded(m_controller->toggleHardwareDecode()); })
        ->setObjectName(u"hwdecAction"_qs);
    addAction(u"screen_rotation", u"Orientation: Auto"_qs, [this] { m_controller->playlist().cycleOrientationMode(); })
        ->setObjectName(u"orientationAction"_qs);
    m_pluginSlotFile = m_controller->playlist().title();
    // The slot is added before the open-file action, so plugin content sits between the
    // orientation button and the folder button. Its parameters are a snapshot of the controller's
    // at this moment.
    m_pluginSlot = new PluginSlotArea(PluginHostServices::forApp(m_controller->state().appState()), u"player.appbar.trailing"_qs,
                                      QJsonObject::fromVariantMap(m_controller->appBarSlotParams()), Qt::Horizontal, 6,
                                      {}, m_appBar);
    row->addWidget(m_pluginSlot);
    auto *open = addAction(u"folder_open", QString(), [this] { startGuarded(m_controller->playlist().pickFile()); });
    open->setObjectName(u"openFileAction"_qs);

    // Starts with empty parameters; the first renderPhone supplies the values and callbacks.
    m_phoneControls = new PlaybackControls({}, Clock::system(), this);
    m_phoneControls->setObjectName(u"phoneControls"_qs);
    m_appBarFade = new ChromeFade(m_appBar, phoneChromeFadeTime);
    m_phoneControlsFade = new ChromeFade(m_phoneControls, phoneChromeFadeTime);
    m_overlay->raise();
}

// Opens the sheet without blocking the caller. The sheet deletes itself on closing, so no pointer
// to it is kept.
void PlayerScreen::showPlaylistSheet()
{
    auto *sheet = new PlaylistSheet(m_controller->playlist(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet is passed as an argument, not captured. The lambda is a temporary that dies at the
    // end of this statement, while a coroutine's parameters are copied into its frame and last
    // until it finishes.
    startGuarded([](BottomSheet *s) -> QCoro::Task<> {
        QCoro::Task<int> showing = execDialog(s);
        co_await std::move(showing);
    }(sheet));
}

// Copies the controller's state into the widgets from buildPhone. It may run as often as needed:
// it creates no widgets and replaces the decode icon only when it differs.
void PlayerScreen::renderPhone()
{
    PlayerScreenController &c = *m_controller;
    const LocalPlayerState &state = c.state();
    // The settings page may turn remote-control key mode on or off while the screen lives.
    setFocusPolicy(c.chrome().remoteKeysActive() ? Qt::ClickFocus : Qt::NoFocus);
    m_title->setText(c.playlist().title());
    m_appBarFade->setShown(c.chrome().controlsVisible());
    if (auto *hw = m_appBar->findChild<QToolButton *>(u"hwdecAction"_qs)) {
        // The tooltip names what a click would switch to, software decoding while hardware
        // decoding is on, whereas the icon shows the current mode.
        hw->setToolTip(state.hwdecOn() ? u"切换软解"_qs : u"切换硬解"_qs);
        if (const QStringView icon = state.hwdecOn() ? u"memory" : u"developer_board"; MaterialIcons::nameOf(hw) != icon)
            MaterialIcons::set(hw, icon, MaterialIcons::large);
    }
    if (auto *orientation = m_appBar->findChild<QToolButton *>(u"orientationAction"_qs)) {
        // The mode's integer value is the index, so the order must follow the enum: 0 gives Auto,
        // 1 Landscape, 2 Portrait. A further mode needs its label here, as at() does not allow an
        // index past the end.
        static const QStringList labels{u"Orientation: Auto"_qs, u"Orientation: Landscape"_qs, u"Orientation: Portrait"_qs};
        orientation->setToolTip(labels.at(static_cast<int>(c.playlist().orientationMode())));
    }
    // With one page or none on the navigator there is nothing to go back to.
    m_backButton->setEnabled(m_navigator && m_navigator->depth() > 1);
    // The dash stands for a missing reading; a measured speed of zero is still formatted as a
    // number.
    m_bufferingText->setText(u"网速："_qs + (state.netSpeedBytesPerSecond()
                                                 ? formatBytesPerSecond(*state.netSpeedBytesPerSecond())
                                                 : u"—"_qs));
    m_phoneControls->setParams(localPhoneControlsParams(c.state(), c.transport(), c.chrome()));
    m_phoneControlsFade->setShown(c.chrome().controlsVisible());
    // Each raise puts its widget on top of the siblings, so the last one wins: the overlay ends
    // above the controls, and the controls above the app bar.
    m_appBar->raise();
    m_phoneControls->raise();
    m_overlay->raise();
}

} // namespace tavimo
