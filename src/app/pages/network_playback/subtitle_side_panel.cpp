/*
 * Fills the subtitle side panel and passes each choice in it to the tracks controller. render() is
 * the entry point: it condenses the player state and track list into a key, lets build() remake
 * the rows when that key differs, and then copies the current style values into the controls. User
 * input goes the other way, from rows, sliders and switches into m_tracks, and the panel keeps no
 * subtitle settings of its own. The playback controller is held by reference and must outlive the
 * panel.
 */
#include "app/pages/network_playback/subtitle_side_panel.h"

#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "core/guarded_task.h"
#include "ui/components/app_slider.h"
#include "ui/components/switch.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace tavimo {

namespace {

QString oneDecimal(double v)
{
    return QString::number(v, 'f', 1);
}

} // namespace

SubtitleSidePanel::SubtitleSidePanel(PlayNetworkController &playback, QWidget *parent)
    : SidePanelBody(u"subtitlePanel"_qs, parent), m_playback(playback), m_tracks(playback.tracks())
{
    // The default picker is a modal file dialog; setFilePicker() replaces it. A cancelled dialog
    // gives a null string, which pickAndAddSubtitle() tests for.
    m_pickFile = [](QWidget *parent) {
        return QFileDialog::getOpenFileName(parent, u"导入本地字幕"_qs, QString(),
                                            u"字幕 (*.srt *.ass *.ssa *.vtt *.sub *.sup *.pgs)"_qs);
    };
}

void SubtitleSidePanel::render()
{
    const bool ready = m_playback.playerReady();
    // The key holds whatever changes the rows: readiness, the current id, and id, title and
    // language of each track. With track 3 chosen and alone in the list it reads
    // "ready|3|3/English/eng". Style values stay out of it, so moving a slider does not rebuild
    // the panel under the user's hand.
    QString key = ready ? u"ready"_qs : u"none"_qs;
    const QString current = m_tracks.currentSubtitleId().value_or(QString());
    key += u'|' + current;
    for (const PageTrack &t : m_tracks.tracks().subtitle)
        key += u'|' + t.id + u'/' + t.title.value_or(QString()) + u'/' + t.language.value_or(QString());
    if (contentChanged(key))
        build(ready);
    if (!ready)
        return;
    // Values follow the page; a slider being dragged is left to the user.
    const double delay = m_tracks.subtitleDelaySeconds();
    if (!m_delay->dragging())
        m_delay->setValue(std::clamp(delay, -10.0, 10.0));
    // The label shows the unclamped delay: at 12.5 s the slider rests at 10 while the text says
    // "12.5s".
    m_delayValue->setText(oneDecimal(delay) + u's');
    if (!m_size->dragging())
        m_size->setValue(std::clamp(m_tracks.subtitleFontSize(), 12.0, 60.0));
    m_sizeValue->setText(QString::number(std::lround(m_tracks.subtitleFontSize())));
    if (!m_position->dragging())
        m_position->setValue(std::clamp(m_tracks.subtitlePosition(), 0, 20));
    m_positionValue->setText(QString::number(m_tracks.subtitlePosition()));
    // setChecked() emits toggled when the state changes, and build() connects that to the
    // controller's setters; without the blockers a refresh would write the values straight back.
    const QSignalBlocker b1(m_bold), b2(m_assOverride);
    m_bold->setChecked(m_tracks.subtitleBold());
    m_assOverride->setChecked(m_tracks.subtitleAssOverride());
}

void SubtitleSidePanel::build(bool ready)
{
    clearRows();
    // Slider pointers of the previous build are dropped along with its rows. They stay null
    // without a player, which is why render() returns before using them in that case.
    m_delay = m_size = m_position = nullptr;
    if (!ready) {
        addText(NetworkTracksController::noPlayerText.toString(), false, true);
        finishRows();
        return;
    }
    addText(u"字幕轨道"_qs, true);
    const QString current = m_tracks.currentSubtitleId().value_or(QString());
    PageTrack currentTrack;
    currentTrack.id = current;
    auto *off = addRow(u"关闭"_qs, QString(), current == u"no", u"subtitleRow_off"_qs);
    connect(off, &QAbstractButton::clicked, this, [this] { m_tracks.chooseSubtitle(PageTrack::noTrack()); });
    for (const PageTrack &t : m_tracks.tracks().subtitle) {
        auto *row = addRow(SubtitleStreams::trackTitle(t), SubtitleStreams::trackSubtitle(t), t.sameAs(currentTrack),
                           u"subtitleRow_"_qs + t.id);
        // The track is captured by copy, since the row can be clicked after the loop's reference
        // and the list behind it are gone.
        connect(row, &QAbstractButton::clicked, this, [this, t] { m_tracks.chooseSubtitle(t); });
    }
    auto *import = addButton(u"导入本地字幕"_qs, u"subtitleImport"_qs, u"file_upload"_qs);
    connect(import, &QAbstractButton::clicked, this, &SubtitleSidePanel::pickAndAddSubtitle);
    addDivider();

    // Lays out a title, then a line with the slider, its value label and an optional extra widget.
    // The label comes back through valueLabel so that render() can write into it.
    const auto sliderRow = [this](const QString &title, AppSlider *slider, QLabel **valueLabel, QWidget *extra = nullptr) {
        addText(title, true);
        auto *line = new QHBoxLayout;
        line->addWidget(slider, 1);
        *valueLabel = new QLabel(widget());
        (*valueLabel)->setMinimumWidth(44);
        (*valueLabel)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(*valueLabel);
        if (extra)
            line->addWidget(extra);
        column()->addLayout(line);
    };
    // 200 divisions over a span of 20 s make steps of 0.1 s; rounding to tenths removes
    // floating-point residue, so 1.2499 is sent as 1.2. The starting 0 is replaced by render()
    // right after the build.
    m_delay = new AppSlider(0, -10, 10, [this](double v) { m_tracks.setSubtitleDelaySeconds(std::round(v * 10) / 10); }, widget());
    m_delay->setObjectName(u"subtitleDelay"_qs);
    m_delay->setDivisions(200);
    auto *reset = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip, u"重置"_qs, widget());
    reset->setObjectName(u"subtitleDelayReset"_qs);
    connect(reset, &QAbstractButton::clicked, this, [this] { m_tracks.setSubtitleDelaySeconds(0); });
    sliderRow(u"字幕同步"_qs, m_delay, &m_delayValue, reset);

    m_size = new AppSlider(32, 12, 60, [this](double v) { m_tracks.setSubtitleFontSize(std::round(v)); }, widget());
    m_size->setObjectName(u"subtitleSize"_qs);
    m_size->setDivisions(48);
    sliderRow(u"字幕大小"_qs, m_size, &m_sizeValue);

    m_position = new AppSlider(5, 0, 20, [this](double v) { m_tracks.setSubtitlePosition(int(std::lround(v))); }, widget());
    m_position->setObjectName(u"subtitlePosition"_qs);
    m_position->setDivisions(20);
    sliderRow(u"字幕位置"_qs, m_position, &m_positionValue);

    m_bold = new Switch(u"设置为粗体"_qs, widget());
    m_bold->setObjectName(u"subtitleBold"_qs);
    connect(m_bold, &QCheckBox::toggled, this, [this](bool on) { m_tracks.setSubtitleBold(on); });
    column()->addWidget(m_bold);
    m_assOverride = new Switch(u"强制覆盖 ASS/SSA 字幕"_qs, widget());
    m_assOverride->setObjectName(u"subtitleAssOverride"_qs);
    connect(m_assOverride, &QCheckBox::toggled, this, [this](bool on) { m_tracks.setSubtitleAssOverride(on); });
    column()->addWidget(m_assOverride);
    finishRows();
}

void SubtitleSidePanel::pickAndAddSubtitle()
{
    // The dialog runs its own event loop, in which the panel can be destroyed, so self is checked
    // before any member is touched again. An unset picker gives a null path and ends like a
    // cancelled dialog.
    QPointer<SubtitleSidePanel> self(this);
    const QString path = m_pickFile ? m_pickFile(this) : QString();
    if (!self || path.isNull())
        return; // cancelled
    startGuarded(m_tracks.addSubtitleFile(path));
}

} // namespace tavimo
