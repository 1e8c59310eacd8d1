#pragma once

#include "app/pages/network_playback/danmaku_stage_port.h"
#include "player/danmaku/danmaku_stage.h"

#include <QPointer>

#include <functional>

namespace tavimo {

class NetworkDanmakuController;

// The danmaku stage over the page's video: takes the page's comments and pause state, and follows
// its appearance copies and the player's rate.
class NetworkDanmakuStageView : public DanmakuStage, public DanmakuStagePort
{
    Q_OBJECT
public:
    NetworkDanmakuStageView(NetworkDanmakuController &danmaku, std::function<double()> rate, QWidget *parent = nullptr);
    ~NetworkDanmakuStageView() override;

    void emitItem(const DanmakuItem &item) override { state().emitItem(item); }
    void pause() override { state().pause(); }
    void resume() override { state().resume(); }
    void clear() override { state().clear(); }

    // Takes the page's current parameters.
    void render();

private:
    QPointer<NetworkDanmakuController> m_danmaku;
    std::function<double()> m_rate;
};

} // namespace tavimo
