#pragma once

#include "ui/components/bottom_sheet.h"

#include <QCoroTask>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tavimo {

class AppSlider;
class ExoPlayNetworkController;
class ProgressRing;

// The platform-player page's danmaku sheet: local, online and manual loads in its header, the
// page-only switch, the source choice, a page-only opacity and the clear action.
class ExoDanmakuSheet : public BottomSheet
{
    Q_OBJECT
public:
    ExoDanmakuSheet(ExoPlayNetworkController &page, QWidget *parent);

    QPushButton *localButton() const { return m_local; }
    QPushButton *onlineButton() const { return m_online; }
    QPushButton *manualButton() const { return m_manual; }
    QCheckBox *enabledSwitch() const { return m_enabled; }
    QLabel *currentText() const { return m_current; }
    QPushButton *chooseSourceButton() const { return m_choose; }
    AppSlider *opacitySlider() const { return m_opacity; }
    QPushButton *clearButton() const { return m_clear; }

    void refresh();
    QCoro::Task<> pickSource();

private:
    ExoPlayNetworkController &m_page;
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
