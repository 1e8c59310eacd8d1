#pragma once

#include "app/pages/network_playback/network_danmaku_sheet.h"

namespace tavimo {

class ExoPlayNetworkController;

// The platform-player page's danmaku sheet: local, online and manual loads in its header, the
// page-only switch, the source choice, a page-only opacity and the clear action.
class ExoDanmakuSheet : public NetworkDanmakuSheet
{
    Q_OBJECT
public:
    ExoDanmakuSheet(ExoPlayNetworkController &page, QWidget *parent);

    void refresh();
    QCoro::Task<> pickSource() override;

private:
    ExoPlayNetworkController &m_page;
};

} // namespace tavimo
