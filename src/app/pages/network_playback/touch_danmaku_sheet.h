#pragma once

#include "ui/components/bottom_sheet.h"

#include <QCoroTask>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tavimo {

class AppSlider;
class PlayNetworkController;
class ProgressRing;

// The touch layout's danmaku sheet: a local file, an online load and a manual match (each
// with the sheet's own busy flag), the page-only switch, the source choice, a page-only
// opacity (0.2 to 1) and "清空弹幕" while sources exist. Nothing it changes is stored, apart
// from the remembered source name.
class TouchDanmakuSheet : public BottomSheet
{
    Q_OBJECT
public:
    static constexpr double opacityMin = 0.2;

    TouchDanmakuSheet(PlayNetworkController &playback, QWidget *parent);

    QPushButton *localButton() const { return m_local; }
    QPushButton *onlineButton() const { return m_online; }
    QPushButton *manualButton() const { return m_manual; }
    QCheckBox *enabledSwitch() const { return m_enabled; }
    QLabel *currentText() const { return m_current; }
    QLabel *sourceName() const { return m_sourceName; }
    QPushButton *chooseSourceButton() const { return m_choose; }
    AppSlider *opacitySlider() const { return m_opacity; }
    QPushButton *clearButton() const { return m_clear; }
    bool onlineBusy() const { return m_onlineBusy; }
    bool manualBusy() const { return m_manualBusy; }

    void refresh();
    QCoro::Task<> loadOnline();
    QCoro::Task<> manualMatch();
    QCoro::Task<> pickSource();

private:
    PlayNetworkController &m_playback;
    bool m_onlineBusy = false;
    bool m_manualBusy = false;
    QPushButton *m_local;
    QPushButton *m_online;
    ProgressRing *m_onlineRing;
    QPushButton *m_manual;
    ProgressRing *m_manualRing;
    QCheckBox *m_enabled;
    QLabel *m_current;
    QLabel *m_sourceName;
    QPushButton *m_choose;
    AppSlider *m_opacity;
    QPushButton *m_clear;
};

} // namespace tavimo
