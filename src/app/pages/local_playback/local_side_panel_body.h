#pragma once

#include "app/pages/local_playback/local_screen_chrome.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tavimo {

class AppSlider;
class LocalDanmakuController;
class LocalPlayerState;
class LocalPlaylist;
class LocalTrackPanels;

// The body of one desktop side panel of the local screen: episodes, lines, audio, subtitles,
// danmaku or Anime4K. It rebuilds when what it lists changes and otherwise only refreshes its
// values, so a slider being dragged is never replaced under the pointer.
class LocalSidePanelBody : public QWidget
{
    Q_OBJECT
public:
    using Panel = LocalScreenChrome::SidePanel;

    LocalSidePanelBody(const LocalPlayerState &state, LocalPlaylist &playlist, LocalTrackPanels &panels,
                       LocalDanmakuController &danmaku, Panel panel, bool dark, QWidget *parent = nullptr);

    Panel panel() const { return m_panel; }
    void render();

private:
    QString signature() const;
    void rebuild();
    void buildEpisodes();
    void buildLines();
    void buildAudio();
    void buildSubtitles();
    void buildDanmaku();
    void buildAnime4k();
    void centred(const QString &text);
    AppSlider *sliderTile(const QString &title, double min, double max, int divisions,
                          std::function<double()> value, std::function<QString(double)> label,
                          std::function<void(double)> onChanged, std::function<void(double)> onEnd = {},
                          std::function<void()> onReset = {});

    const LocalPlayerState &m_state;
    LocalPlaylist &m_playlist;
    LocalTrackPanels &m_panels;
    LocalDanmakuController &m_danmaku;
    const Panel m_panel;
    const bool m_dark;
    QString m_signature;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
    QList<std::function<void()>> m_refreshers;
};

} // namespace tavimo
