#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QScrollArea>

class QCheckBox;
class QLabel;

namespace tavimo {

class AppSlider;
class ClampedLabel;
class NetworkDanmakuController;
class PlaybackChromeButton;
class ProgressRing;

// The danmaku entry of the desktop side panel: switches, loads, the source picker, the offset
// and the appearance sliders of the page. It renders the page's danmaku state and forwards the
// user's changes; the controller keeps the rules.
class DesktopDanmakuPanel : public QScrollArea
{
    Q_OBJECT
public:
    explicit DesktopDanmakuPanel(NetworkDanmakuController &danmaku, QWidget *parent = nullptr);

    void render();

    QCheckBox *enabledSwitch() const { return m_enabled; }
    PlaybackChromeButton *importButton() const { return m_import; }
    PlaybackChromeButton *onlineButton() const { return m_online; }
    PlaybackChromeButton *manualButton() const { return m_manual; }
    ClampedLabel *sourceName() const { return m_sourceName; }
    PlaybackChromeButton *chooseSourceButton() const { return m_chooseSource; }
    AppSlider *offsetSlider() const { return m_offset; }
    QLabel *offsetLabel() const { return m_offsetLabel; }
    PlaybackChromeButton *offsetReset() const { return m_offsetReset; }
    AppSlider *laneSlider(int which) const { return m_lanes[which]; }
    AppSlider *scaleSlider() const { return m_scale; }
    AppSlider *opacitySlider() const { return m_opacity; }
    AppSlider *speedSlider() const { return m_speed; }
    QCheckBox *boldSwitch() const { return m_bold; }
    QCheckBox *mergeSwitch() const { return m_merge; }
    QCheckBox *overlapSwitch() const { return m_overlap; }

    // The source picker; the view shows it, the controller applies the choice.
    QCoro::Task<> pickSource();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_sourceRow;
    QPointer<NetworkDanmakuController> m_danmaku;
    QCheckBox *m_enabled;
    PlaybackChromeButton *m_import;
    PlaybackChromeButton *m_online;
    ProgressRing *m_onlineRing;
    PlaybackChromeButton *m_manual;
    ProgressRing *m_manualRing;
    ClampedLabel *m_sourceName;
    PlaybackChromeButton *m_chooseSource;
    AppSlider *m_offset;
    QLabel *m_offsetLabel;
    PlaybackChromeButton *m_offsetReset;
    AppSlider *m_lanes[3];
    QLabel *m_laneLabels[3];
    AppSlider *m_scale;
    QLabel *m_scaleLabel;
    AppSlider *m_opacity;
    QLabel *m_opacityLabel;
    AppSlider *m_speed;
    QLabel *m_speedLabel;
    QCheckBox *m_bold;
    QCheckBox *m_merge;
    QCheckBox *m_overlap;
};

} // namespace tavimo
