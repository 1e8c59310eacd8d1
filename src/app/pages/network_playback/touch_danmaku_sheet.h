#pragma once

#include "app/pages/network_playback/network_danmaku_sheet.h"

namespace tavimo {

class PlayNetworkController;

// The touch layout's danmaku sheet: a local file, an online load and a manual match (each
// with the sheet's own busy flag), the page-only switch, the source choice, a page-only
// opacity (0.2 to 1) and "清空弹幕" while sources exist. Nothing it changes is stored, apart
// from the remembered source name.
class TouchDanmakuSheet : public NetworkDanmakuSheet
{
    Q_OBJECT
public:
    TouchDanmakuSheet(PlayNetworkController &playback, QWidget *parent);

    bool onlineBusy() const { return m_onlineBusy; }
    bool manualBusy() const { return m_manualBusy; }

    void refresh();
    QCoro::Task<> loadOnline();
    QCoro::Task<> manualMatch();
    QCoro::Task<> pickSource() override;

private:
    PlayNetworkController &m_playback;
    bool m_onlineBusy = false;
    bool m_manualBusy = false;
};

} // namespace tavimo
