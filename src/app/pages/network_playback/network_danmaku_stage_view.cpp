/*
 * Keeps a danmaku stage in step with its controller: construction registers the stage and takes
 * over a pause already in force, and each changed signal works out the stage parameters again from
 * the controller and the current rate.
 */
#include "app/pages/network_playback/network_danmaku_stage_view.h"

#include "app/pages/network_playback/network_danmaku_controller.h"

namespace tavimo {

NetworkDanmakuStageView::NetworkDanmakuStageView(NetworkDanmakuController &danmaku, std::function<double()> rate,
                                                 QWidget *parent)
    : DanmakuStage(parent), m_danmaku(&danmaku), m_rate(std::move(rate))
{
    setObjectName(u"networkDanmakuStage"_qs);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    danmaku.setStage(this);
    // A stage made after the page paused starts paused too.
    if (danmaku.paused())
        state().pause();
    connect(&danmaku, &NetworkDanmakuController::changed, this, &NetworkDanmakuStageView::render);
    render();
}

NetworkDanmakuStageView::~NetworkDanmakuStageView()
{
    // Another stage may have registered since; the comparison keeps this destructor from
    // unregistering that one.
    if (m_danmaku && m_danmaku->stage() == this)
        m_danmaku->setStage(nullptr);
}

void NetworkDanmakuStageView::render()
{
    if (!m_danmaku)
        return;
    setParams(m_danmaku->stageParams(m_rate ? m_rate() : 1.0));
}

} // namespace tavimo
