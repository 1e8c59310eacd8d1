#pragma once

#include "app/pages/local_playback/exo_player_screen_controller.h"

#include <QWidget>

namespace tavimo {

class AppState;

// The local screen on the platform video player. This platform has no such player, so the view
// is only an app bar over a notice; the state logic still runs behind it.
class ExoPlayerScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr QStringView titleText = u"本地播放（Exo）";
    static constexpr QStringView noticeText = u"Exo 内核仅支持 Android";

    ExoPlayerScreen(AppState &appState, bool fullScreen, ExoPlayerScreenController::Options options = {},
                    QWidget *parent = nullptr);
    ~ExoPlayerScreen() override;

    ExoPlayerScreenController &controller() { return *m_controller; }

private:
    ExoPlayerScreenController *m_controller;
};

} // namespace tavimo
