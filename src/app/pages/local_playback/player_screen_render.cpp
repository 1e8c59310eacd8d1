// Bringing the desktop and the phone layouts up to date with the controller.
#include "app/pages/local_playback/player_screen.h"

#include "app/pages/local_playback/desktop_transport_bar.h"
#include "app/pages/local_playback/local_picker_card.h"
#include "app/pages/local_playback/local_playback_format.h"
#include "app/pages/local_playback/local_side_panel_body.h"
#include "core/guarded_task.h"
#include "player/format_bytes_per_second.h"
#include "player/mpv_thumbnail_generator.h"
#include "player/playback_controls.h"
#include "ui/navigator.h"
#include "ui/components/material_icons.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

using Micros = std::chrono::microseconds;
using Panel = PlayerScreenController::SidePanel;

QString chipStyle(bool selected)
{
    return QStringLiteral("QToolButton{color:%1;background:rgba(255,255,255,%2);border:1px solid rgba(255,255,255,%3);"
                          "border-radius:12px;padding:4px 10px;font-weight:600;}"
                          "QToolButton:disabled{color:rgba(255,255,255,90);}")
        .arg(selected ? u"white"_qs : u"rgba(255,255,255,215)"_qs)
        .arg(selected ? 60 : 18)
        .arg(selected ? 120 : 50);
}

QString sidePanelTitle(Panel panel)
{
    switch (panel) {
    case Panel::Line: return u"线路切换"_qs;
    case Panel::Audio: return u"音轨选择"_qs;
    case Panel::Subtitle: return u"字幕选择"_qs;
    case Panel::Danmaku: return u"弹幕"_qs;
    case Panel::Episode: return u"选集"_qs;
    case Panel::Anime4k: return u"Anime4K"_qs;
    case Panel::None: break;
    }
    return QString();
}

} // namespace

void PlayerScreen::renderDesktop()
{
    PlayerScreenController &c = *m_controller;
    const bool open = c.playerOpen();
    m_picker->setVisible(!open && !c.error());
    m_picker->render();

    // The playing file's episode label and parsed title; the screen's title without a file.
    QString title = c.title().trimmed();
    if (c.currentIndex() >= 0 && c.currentIndex() < c.files().size()) {
        const DesktopEpisodeInfo info = c.desktopEpisodeInfoForIndex(c.currentIndex());
        title = QString(info.label + u' ' + info.title).trimmed();
    }
    const QFontMetrics metrics(m_title->font());
    const int titleWidth = std::min(topBarMaxTitle, std::max(40, m_title->width()));
    m_title->setText(metrics.elidedText(title, Qt::ElideRight, titleWidth));
    m_title->setToolTip(title);
    m_backButton->setEnabled(m_navigator && m_navigator->depth() > 1);
    m_speedChip->setText(u"缓冲网速 "_qs + LocalPlaybackFormat::netSpeedMbPerSecond(c.netSpeedBytesPerSecond()));
    for (QToolButton *chip : std::as_const(m_chips)) {
        const QString label = chip->text();
        Panel panel = Panel::Anime4k;
        bool enabled = true;
        if (label == u"切换线路") {
            panel = Panel::Line;
            enabled = !c.files().isEmpty();
        } else if (label == u"音轨") {
            panel = Panel::Audio;
            enabled = open;
        } else if (label == u"字幕") {
            panel = Panel::Subtitle;
            enabled = open;
        } else if (label == u"弹幕") {
            panel = Panel::Danmaku;
            enabled = open;
        }
        const bool selected =
            c.desktopPanel() == panel || (panel == Panel::Anime4k && c.anime4kPreset() != Anime4kPreset::Off);
        chip->setEnabled(enabled);
        chip->setStyleSheet(chipStyle(selected));
        chip->setProperty("selected", selected);
    }
    // The chips keep their styled width; the title gives way and elides.
    if (QWidget *chips = m_chipScroll->widget()) {
        chips->adjustSize();
        const int wanted = chips->sizeHint().width() + 4;
        m_chipScroll->setMinimumWidth(std::min(wanted, 640));
        m_chipScroll->setMaximumWidth(wanted);
    }
    m_topBar->setVisible(c.controlsVisible());
    m_transport->setVisible(c.controlsVisible());
    m_transport->render();
    m_sidePanel->setVisible(c.desktopPanel() != Panel::None);
    m_sidePanelTitle->setText(sidePanelTitle(c.desktopPanel()));
    if (c.desktopPanel() == Panel::None) {
        delete m_panelBody;
        m_panelBody = nullptr;
    } else if (!m_panelBody || m_panelBody->panel() != c.desktopPanel()) {
        delete m_panelBody;
        m_panelBody = new LocalSidePanelBody(c, c.desktopPanel(), true, m_sidePanel);
        auto *column = static_cast<QVBoxLayout *>(m_sidePanel->layout());
        // Replaces the stretch under the header.
        if (QLayoutItem *last = column->itemAt(column->count() - 1); last && last->spacerItem())
            delete column->takeAt(column->count() - 1);
        column->addWidget(m_panelBody, 1);
    } else {
        m_panelBody->render();
    }
    m_bufferingText->setText(u"Network: "_qs + (c.netSpeedBytesPerSecond()
                                                     ? formatBytesPerSecond(*c.netSpeedBytesPerSecond())
                                                     : u"--"_qs));
    m_topRegion->raise();
    m_bottomRegion->raise();
    m_sidePanel->raise();
    m_overlay->raise();
    update();
}

void PlayerScreen::renderPhone()
{
    PlayerScreenController &c = *m_controller;
    // The settings page may turn remote-control key mode on or off while the screen lives.
    setFocusPolicy(c.remoteKeysActive() ? Qt::ClickFocus : Qt::NoFocus);
    m_title->setText(c.title());
    m_appBar->setVisible(c.controlsVisible());
    if (auto *hw = m_appBar->findChild<QToolButton *>(u"hwdecAction"_qs)) {
        hw->setToolTip(c.hwdecOn() ? u"切换软解"_qs : u"切换硬解"_qs);
        if (const QStringView icon = c.hwdecOn() ? u"memory" : u"developer_board"; MaterialIcons::nameOf(hw) != icon)
            MaterialIcons::set(hw, icon, MaterialIcons::large);
    }
    if (auto *orientation = m_appBar->findChild<QToolButton *>(u"orientationAction"_qs)) {
        static const QStringList labels{u"Orientation: Auto"_qs, u"Orientation: Landscape"_qs, u"Orientation: Portrait"_qs};
        orientation->setToolTip(labels.at(static_cast<int>(c.orientationMode())));
    }
    m_backButton->setEnabled(m_navigator && m_navigator->depth() > 1);
    m_bufferingText->setText(u"网速："_qs + (c.netSpeedBytesPerSecond() ? formatBytesPerSecond(*c.netSpeedBytesPerSecond())
                                                                       : u"—"_qs));

    PlaybackControlsParams params;
    params.position = c.position();
    params.buffered = c.bufferedPosition();
    params.duration = c.duration();
    params.isPlaying = c.isPlaying();
    params.enabled = c.ready();
    params.rate = c.currentRate();
    QPointer<PlayerScreenController> ctl(m_controller);
    params.onRateSelected = [ctl](double rate) -> QCoro::Task<> {
        if (!ctl)
            co_return;
        ctl->showControls();
        QCoro::Task<> setting = ctl->setRate(rate);
        co_await std::move(setting);
    };
    params.onSeek = [ctl](Micros target) -> QCoro::Task<> {
        if (!ctl)
            co_return;
        QCoro::Task<> seeking = ctl->seekTo(target);
        co_await std::move(seeking);
    };
    params.onPlay = [ctl]() -> QCoro::Task<> {
        if (!ctl)
            co_return;
        QCoro::Task<> playing = ctl->play();
        co_await std::move(playing);
    };
    params.onPause = [ctl]() -> QCoro::Task<> {
        if (!ctl)
            co_return;
        QCoro::Task<> pausing = ctl->pause();
        co_await std::move(pausing);
    };
    params.onSeekBackward = [ctl]() -> QCoro::Task<> {
        if (!ctl)
            co_return;
        ctl->showControls();
        const Micros target = std::max(Micros(0), ctl->position() - std::chrono::seconds(ctl->seekBackSeconds()));
        QCoro::Task<> seeking = ctl->seekTo(target);
        co_await std::move(seeking);
    };
    params.onSeekForward = [ctl]() -> QCoro::Task<> {
        if (!ctl)
            co_return;
        ctl->showControls();
        Micros target = ctl->position() + std::chrono::seconds(ctl->seekForwardSeconds());
        if (ctl->duration().count() > 0)
            target = std::min(target, ctl->duration());
        QCoro::Task<> seeking = ctl->seekTo(target);
        co_await std::move(seeking);
    };
    params.seekBackSeconds = c.seekBackSeconds();
    params.seekForwardSeconds = c.seekForwardSeconds();
    params.showSystemTime = c.showSystemTimeInControls();
    params.showBattery = c.showBatteryInControls();
    params.showBufferSpeed = c.showBufferSpeed();
    params.buffering = c.buffering();
    params.bufferRate = c.bufferFillRate();
    params.netSpeed = c.netSpeedBytesPerSecond();
    params.onScrubStart = [ctl] {
        if (ctl)
            ctl->onScrubStart();
    };
    params.onScrubEnd = [ctl] {
        if (ctl)
            ctl->onScrubEnd();
    };
    if (MpvThumbnailGenerator *generator = c.thumbnailGenerator()) {
        QPointer<MpvThumbnailGenerator> g(generator);
        params.thumbnailAt = [g](Micros at) -> QCoro::Task<std::optional<QByteArray>> {
            if (!g)
                co_return std::nullopt;
            QCoro::Task<std::optional<QByteArray>> fetching = g->getThumbnail(at);
            co_return co_await std::move(fetching);
        };
    }
    params.episodeListLabel = u"选集"_qs;
    m_phoneControls->setParams(std::move(params));
    m_phoneControls->setVisible(c.controlsVisible());
    m_appBar->raise();
    m_phoneControls->raise();
    m_overlay->raise();
}

} // namespace tavimo
