#pragma once

#include "ui/components/bottom_sheet.h"

#include <QCoroTask>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tavimo {

class AppSlider;
class NetworkDanmakuController;
class ProgressRing;

// What both network pages' danmaku sheets share: a local file, an online load and a manual match
// (each load with its busy ring), the page-only switch and what is shown, the source choice, a
// page-only opacity (0.2 to 1) and "清空弹幕" while sources exist. Each sheet lays the widgets out
// and runs the online load, the manual match and the source choice its own way.
class NetworkDanmakuSheet : public BottomSheet
{
    Q_OBJECT
public:
    static constexpr double opacityMin = 0.2;

    QPushButton *localButton() const { return m_local; }
    QPushButton *onlineButton() const { return m_online; }
    QPushButton *manualButton() const { return m_manual; }
    QCheckBox *enabledSwitch() const { return m_enabled; }
    QLabel *currentText() const { return m_current; }
    QLabel *sourceName() const { return m_sourceName; }
    QPushButton *chooseSourceButton() const { return m_choose; }
    AppSlider *opacitySlider() const { return m_opacity; }
    QPushButton *clearButton() const { return m_clear; }

    // The source choice behind the choose button.
    virtual QCoro::Task<> pickSource() = 0;

protected:
    // The load buttons' words and the size of their busy rings.
    struct LoadButtons
    {
        QString local;
        QString online;
        QString manual;
        int ringSize;
    };

    // Widgets are named `namePrefix` + "Local", "Online", "Manual", "Enabled", "Current",
    // "SourceName", "Choose", "Opacity" and "Clear". `danmaku` gives the page's danmaku state of
    // the moment (an open makes a new one), or null once the page is gone.
    NetworkDanmakuSheet(const QString &namePrefix, const LoadButtons &buttons,
                        std::function<NetworkDanmakuController *()> danmaku, QWidget *parent);

    // The source row: its icon, "弹幕源" over the source's name, and the choose button.
    QLayout *sourceRow();
    // Everything below the load buttons, from `d`.
    void refreshSourceControls(const NetworkDanmakuController &d);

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
