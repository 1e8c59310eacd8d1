#pragma once

#include "app/pages/network_playback/tv_chip.h"
#include "app/pages/network_playback/tv_progress_bar.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QHBoxLayout;

namespace tavimo {

class DesktopChromeController;
class PlayNetworkController;
class TvBarsController;
struct PageTrack;

// The TV layout's bars over the picture while the controls show: the top status bar (title,
// network speed, clock) and the bottom bar with the playback row or one of the chip panels
// (episodes, subtitles, audio, player core). A thin view over TvBarsController; the remote's panel
// keys reach it through the page, where the controller is installed as an event filter.
class TvPlaybackBars : public QWidget
{
    Q_OBJECT
public:
    // focusSurface takes the focus when the bars hide; the controller filters its keys.
    TvPlaybackBars(PlayNetworkController &playback, DesktopChromeController &chrome, QWidget *focusSurface,
                   QWidget *parent = nullptr);

    TvBarsController &controller() { return *m_bars; }
    void render();

    QWidget *topBar() const { return m_top; }
    QWidget *bottomBar() const { return m_bottom; }
    QString titleText() const;
    QString speedText() const;
    QString clockText() const;
    // The playback row's parts (none while a panel is open).
    TvChip *playPause() const { return m_playPause; }
    QString timeText() const;
    // The open panel's chips in row order, and its centred message ("" when chips show).
    QList<TvChip *> chips() const;
    QString panelMessage() const;
    // The chip of a focus node ("network_player_tv_audio_selected", ...), when shown.
    TvChip *node(const QString &label) const;

    // "选择季": shows the chooser and switches the episodes panel to the chosen season.
    QCoro::Task<> pickSeason();
    // The chooser's answer: the chosen season id, none when cancelled.
    static QCoro::Task<std::optional<QString>> showSeasonDialog(QWidget *context, QStringList labels,
                                                                 QStringList ids, QString currentId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Only the two bars take the pointer; the rest of the picture is left to the layers below.
    void updateMask();
    QString panelKey() const;
    void rebuildPanel();
    void buildPlaybackRow(QHBoxLayout *row);
    void buildEpisodes(QHBoxLayout *row, bool enabled);
    void buildSubtitles(QHBoxLayout *row, bool enabled);
    void buildAudio(QHBoxLayout *row, bool enabled);
    void buildCore(QHBoxLayout *row, bool enabled);
    QHBoxLayout *chipRow(QHBoxLayout *row);
    TvChip *addChip(QHBoxLayout *row, const QString &label, const QString &glyph, bool selected, bool enabled,
                    std::function<void()> action, const QString &node = {});
    // How the subtitle and audio panels show their tracks.
    struct TrackChips
    {
        QString glyph;
        std::function<QString(const PageTrack &)> title;
        std::function<bool(const PageTrack &)> selected;
        std::function<void(const PageTrack &)> choose;
        // The chip named as the panel's focus node, -1 for none.
        int focusAt = -1;
        QString focusNode;
    };
    // Whether the player can list its tracks (not before it is ready, nor for an external stream).
    bool tracksListed() const;
    // One chip a track; returns the chip at `focusAt`, if any.
    TvChip *addTrackChips(QHBoxLayout *chips, const QList<PageTrack> &tracks, const TrackChips &spec, bool enabled);
    void message(QHBoxLayout *row, const QString &text);
    void spinner(QHBoxLayout *row);
    void requestPanelFocus(int panel, TvChip *node);
    void focusPlayPause();
    void updatePlaybackRow();

    PlayNetworkController &m_playback;
    DesktopChromeController &m_chrome;
    TvBarsController *m_bars;
    QPointer<QWidget> m_focusSurface;

    QWidget *m_top;
    QLabel *m_title;
    QLabel *m_speed;
    QLabel *m_clock;
    QWidget *m_bottom;
    QPointer<QWidget> m_content;
    QPointer<QLabel> m_message;
    QPointer<TvChip> m_playPause;
    QPointer<QLabel> m_time;
    QPointer<QWidget> m_progress;
    QString m_key;
    int m_shownPanel = -1;
};

} // namespace tavimo
