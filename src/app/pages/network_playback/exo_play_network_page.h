#pragma once

#include "app/pages/network_playback/exo_play_network_controller.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace tavimo {

// The view of ExoPlayNetworkController: black, the open's failure in red, and outside the TV
// layout the app bar's actions. No platform player exists here, so no picture ever shows.
class ExoPlayNetworkPage : public QWidget
{
    Q_OBJECT
public:
    ExoPlayNetworkPage(PlayNetworkPageArgs args, AppState &appState, ExoPlayNetworkController::Options options,
                       QWidget *parent = nullptr);
    ~ExoPlayNetworkPage() override;

    ExoPlayNetworkController &controller() { return *m_controller; }
    QString errorText() const;
    // The app bar action with this tooltip; none in the TV layout.
    QToolButton *action(const QString &toolTip) const;

    // "弹幕": the page's danmaku sheet, until it closes.
    QCoro::Task<> showDanmakuSheet();
    // "版本选择": the version sheet over the kept or fetched list; a new choice reopens the page.
    QCoro::Task<> switchVersion();

private:
    void render();

    ExoPlayNetworkController *m_controller;
    QLabel *m_error = nullptr;
    QProgressBar *m_progress = nullptr;
    QWidget *m_appBar = nullptr;
    QToolButton *m_orientation = nullptr;
    QToolButton *m_reload = nullptr;
};

} // namespace tavimo
