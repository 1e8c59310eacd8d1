/*
 * Builds the phone layout's bottom sheets for subtitles, audio tracks, Anime4K and danmaku, and
 * passes what the user picks to the track panels or the danmaku controller. The subtitle and audio
 * functions start their sheet and return at once, while the other two are coroutines that end
 * after their sheet has closed. Each sheet deletes itself on closing, and the object it controls
 * may go first, so callbacks hold that object in a QPointer and test it again after each wait.
 * Only the danmaku sheet follows later changes, through the controller's changed signal; the
 * others fill their rows once, on opening.
 */
#include "app/pages/local_playback/local_phone_sheets.h"

#include "app/dialogs/list_picker_dialog.h"
#include "app/pages/local_playback/local_danmaku_controller.h"
#include "app/pages/local_playback/local_player_state.h"
#include "app/pages/local_playback/local_playlist.h"
#include "app/pages/local_playback/local_track_panels.h"
#include "core/guarded_task.h"
#include "ui/components/app_slider.h"
#include "ui/components/switch.h"
#include "ui/components/bottom_sheet.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/material_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavimo {

namespace LocalPhoneSheets {

namespace {

QLabel *title(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(u"font-weight:700;font-size:16px;"_qs);
    return label;
}

// The attribute is set before the sheet is shown, so closing it frees it and its child widgets.
// Nobody may use the raw pointer after this task has finished.
QCoro::Task<> runSheet(BottomSheet *sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QCoro::Task<int> showing = execDialog(sheet);
    co_await std::move(showing);
}

} // namespace

// The slider has no room below 0.2, so a stored opacity of 0.05 is shown as 0.2. Only the shown
// value is limited here; the controller keeps its own.
double sheetOpacitySliderValue(double opacity)
{
    return std::clamp(opacity, 0.2, 1.0);
}

// The panels are read directly while the sheet is built, and through the guarded pointer from then
// on, because the sheet is still open when this function returns.
void showSubtitleSheet(QWidget *context, LocalTrackPanels &c)
{
    auto *sheet = new BottomSheet(context);
    sheet->setObjectName(u"subtitleSheet"_qs);
    QPointer<LocalTrackPanels> ctl(&c);
    QVBoxLayout *body = sheet->body();
    body->addWidget(title(u"字幕"_qs, sheet));
    // No selected track means subtitles are off, which checks the first radio button. The buttons
    // share one parent, so Qt unchecks the others when one is picked and no button group is
    // needed.
    const std::optional<qint64> selected = c.selectedTrackId(u"sub");
    auto *off = new QRadioButton(u"关闭"_qs, sheet);
    off->setChecked(!selected);
    // The clicked signal comes from the user and not from setChecked(), so marking the current
    // choice doesn't select the track again.
    QObject::connect(off, &QRadioButton::clicked, sheet, [ctl] {
        if (ctl)
            ctl->selectSubtitleTrack(std::nullopt);
    });
    body->addWidget(off);
    const QList<PlayerTrack> tracks = c.tracksOfType(u"sub");
    for (const PlayerTrack &t : tracks) {
        auto *radio = new QRadioButton(LocalTrackPanels::subtitleTrackTitle(t), sheet);
        // An empty selection equals no id, so no track is checked while the off button is.
        radio->setChecked(selected == t.id);
        // The id is copied because the track list is local and is gone by the time a button is
        // clicked.
        const qint64 id = t.id;
        QObject::connect(radio, &QRadioButton::clicked, sheet, [ctl, id] {
            if (ctl)
                ctl->selectSubtitleTrack(id);
        });
        body->addWidget(radio);
    }
    if (tracks.isEmpty())
        body->addWidget(new QLabel(u"    暂无字幕"_qs, sheet));
    auto *add = new QPushButton(u"＋ 添加字幕"_qs, sheet);
    QObject::connect(add, &QPushButton::clicked, sheet, [ctl] {
        if (ctl)
            startGuarded(ctl->pickAndAddSubtitle());
    });
    body->addWidget(add);

    auto *delayRow = new QHBoxLayout;
    auto *delay = new QLabel(sheet);
    // Reads the delay back from the panels after a change instead of computing it here, so the
    // label shows the value they hold, such as 1.5s. It is captured by value because its users run
    // after this function has returned.
    const auto showDelay = [delay, ctl] {
        if (ctl)
            delay->setText(QString::number(ctl->subtitleDelaySeconds(), 'f', 1) + u's');
    };
    showDelay();
    delayRow->addWidget(new QLabel(u"字幕同步"_qs, sheet), 1);
    // Each call adds its button to the end of the row, so the order of the calls is the layout:
    // the delay label is added between the two step buttons and ends up between them.
    const auto mini = [sheet, delayRow](const QString &text, std::function<void()> act) {
        auto *b = new QPushButton(text, sheet);
        b->setToolTip(text);
        b->setFixedHeight(34);
        QObject::connect(b, &QPushButton::clicked, sheet, std::move(act));
        delayRow->addWidget(b);
    };
    mini(u"-0.1s"_qs, [ctl, showDelay] {
        if (ctl)
            ctl->stepSubtitleDelay(-0.1);
        showDelay();
    });
    delayRow->addWidget(delay);
    mini(u"+0.1s"_qs, [ctl, showDelay] {
        if (ctl)
            ctl->stepSubtitleDelay(+0.1);
        showDelay();
    });
    mini(u"输入"_qs, [ctl, sheet, showDelay] {
        if (!ctl)
            return;
        bool ok = false;
        const QString text = QInputDialog::getText(sheet, u"字幕同步"_qs, u"单位：秒，例如 0.5 或 -1.2"_qs, QLineEdit::Normal,
                                                   QString::number(ctl->subtitleDelaySeconds(), 'f', 1), &ok);
        // The input dialog runs its own event loop, so the panels may have gone while it was open
        // and are tested again.
        if (!ok || !ctl)
            return;
        // Text that doesn't parse leaves the delay as it was. A number is held within a minute
        // either way, so 75 becomes 60.
        if (const std::optional<double> value = LocalTrackPanels::parseSubtitleDelay(text))
            ctl->setSubtitleDelay(std::clamp(*value, -60.0, 60.0));
        showDelay();
    });
    mini(u"重置"_qs, [ctl, showDelay] {
        if (ctl)
            ctl->setSubtitleDelay(0);
        showDelay();
    });
    body->addLayout(delayRow);

    // Size, position and bold change the overlay's copy; libmpv takes them with the next delay change.
    body->addWidget(new QLabel(u"字幕大小"_qs, sheet));
    // The start value is limited to the slider's range first. The range spans 60 - 12 = 48, so 48
    // divisions make each step one unit.
    auto *size = new AppSlider(std::clamp(c.subtitleFontSize(), 12.0, 60.0), 12, 60, [ctl](double v) {
        if (ctl)
            ctl->setSubtitleFontSize(v, false);
    }, sheet);
    size->setDivisions(48);
    body->addWidget(size);
    body->addWidget(new QLabel(u"字幕位置"_qs, sheet));
    // The slider reports a double while the position is an integer, so the value is rounded rather
    // than cut: 12.6 gives 13, not 12.
    auto *position = new AppSlider(std::clamp(c.subtitlePosition(), 0, 20), 0, 20, [ctl](double v) {
        if (ctl)
            ctl->setSubtitlePosition(int(std::lround(v)), false);
    }, sheet);
    position->setDivisions(20);
    body->addWidget(position);
    auto *bold = new Switch(u"粗体"_qs, sheet);
    bold->setChecked(c.subtitleBold());
    QObject::connect(bold, &QCheckBox::clicked, sheet, [ctl](bool on) {
        if (ctl)
            ctl->setSubtitleBold(on, false);
    });
    body->addWidget(bold);
    auto *ass = new QPushButton(u"强制覆盖 ASS/SSA 字幕："_qs + (c.subtitleAssOverride() ? u"Force"_qs : u"No"_qs), sheet);
    QObject::connect(ass, &QPushButton::clicked, sheet, [ctl, sheet, ass] {
        // The coroutine gets what it needs as parameters, not captures. Parameters are copied into
        // its frame, while captures would belong to a lambda object that is destroyed when the
        // click handler returns, with the picker still open.
        auto pick = [](QPointer<LocalTrackPanels> ctl, QPointer<QWidget> context,
                       QPointer<QPushButton> button) -> QCoro::Task<> {
            if (!ctl)
                co_return;
            // The order of the list is the meaning of the index: 0 is No and 1 is Force, both for
            // the preselected row and for the answer.
            QCoro::Task<std::optional<int>> picking = showListPickerDialog(
                context, ctl->subtitleAssOverride() ? 1 : 0, {u"No"_qs, u"Force"_qs}, u"强制覆盖 ASS/SSA 字幕"_qs, 120);
            const std::optional<int> chosen = co_await std::move(picking);
            if (!ctl || !chosen)
                co_return;
            ctl->setSubtitleAssOverride(*chosen == 1);
            // The setting is applied even if the sheet was closed in the meantime; only the
            // button's text depends on the button still being there.
            if (button)
                button->setText(u"强制覆盖 ASS/SSA 字幕："_qs + (*chosen == 1 ? u"Force"_qs : u"No"_qs));
        };
        startGuarded(pick(ctl, sheet, ass));
    });
    body->addWidget(ass);
    startGuarded(runSheet(sheet));
}

// Unlike the subtitle sheet it has no off row, and a pick closes the sheet. With no tracks it
// shows just a note.
void showAudioSheet(QWidget *context, LocalTrackPanels &c)
{
    auto *sheet = new BottomSheet(context);
    sheet->setObjectName(u"audioSheet"_qs);
    QPointer<LocalTrackPanels> ctl(&c);
    const QList<PlayerTrack> audio = c.tracksOfType(u"audio");
    if (audio.isEmpty())
        sheet->body()->addWidget(new QLabel(u"暂无音轨"_qs, sheet));
    const std::optional<qint64> selected = c.selectedTrackId(u"audio");
    for (const PlayerTrack &t : audio) {
        // The codec follows the title after two spaces, and is left out when the track names none.
        auto *row = new QPushButton(LocalTrackPanels::audioTrackTitle(t)
                                        + (t.codec.isEmpty() ? QString() : u"  "_qs + t.codec),
                                    sheet);
        MaterialIcons::set(row, selected == t.id ? u"radio_button_checked" : u"radio_button_unchecked", MaterialIcons::medium);
        const qint64 id = t.id;
        QObject::connect(row, &QPushButton::clicked, sheet, [ctl, id, sheet] {
            // The sheet closes first, so it is dismissed even when the panels are gone and no
            // track can be selected.
            sheet->accept();
            if (ctl)
                ctl->selectAudioTrack(id);
        });
        sheet->body()->addWidget(row);
    }
    startGuarded(runSheet(sheet));
}

// The rows only close the sheet with a result code; the preset is applied here after the wait. The
// player state is read only while the rows are built, before the first suspension, so it needs no
// guard, whereas the panels are used afterwards and do.
QCoro::Task<> showAnime4kSheet(QWidget *context, const LocalPlayerState &state, LocalTrackPanels &c)
{
    QPointer<LocalTrackPanels> ctl(&c);
    auto *sheet = new BottomSheet(context);
    sheet->setObjectName(u"anime4kSheet"_qs);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->body()->addWidget(title(u"Anime4K（M）"_qs, sheet));
    const QList<Anime4kPreset> presets{Anime4kPreset::Off, Anime4kPreset::A,  Anime4kPreset::B, Anime4kPreset::C,
                                       Anime4kPreset::AA,  Anime4kPreset::BB, Anime4kPreset::CA};
    for (int i = 0; i < presets.size(); ++i) {
        const Anime4kPreset p = presets.at(i);
        auto *row = new QPushButton(LocalTrackPanels::anime4kLabel(p) + u"   "_qs
                                        + LocalTrackPanels::anime4kDescription(p),
                                    sheet);
        MaterialIcons::set(row, p == state.anime4kPreset() ? u"radio_button_checked" : u"radio_button_unchecked",
                           MaterialIcons::medium);
        // The row index travels as the dialog's result. The offset of 100 keeps it apart from Qt's
        // own codes, 0 for rejected and 1 for accepted: row 2, preset B, ends the dialog with 102.
        QObject::connect(row, &QPushButton::clicked, sheet, [sheet, i] { sheet->done(100 + i); });
        sheet->body()->addWidget(row);
    }
    QCoro::Task<int> showing = execDialog(sheet);
    const int result = co_await std::move(showing);
    // With seven presets the valid codes are 100 to 106. Dismissing the sheet gives a code outside
    // them and changes nothing.
    if (!ctl || result < 100 || result >= 100 + presets.size())
        co_return;
    QCoro::Task<> applying = ctl->applyAnime4kFromSheet(presets.at(result - 100));
    co_await std::move(applying);
}

// The controls are built without their values, and refresh() fills them in both now and on later
// changes. Loads started from the buttons run as tasks of their own, so closing the sheet ends
// this coroutine but not them.
QCoro::Task<> showDanmakuSheet(QWidget *context, LocalDanmakuController &c, const LocalPlaylist &playlist)
{
    QPointer<LocalDanmakuController> ctl(&c);
    // The playlist lives as long as the comments it feeds.
    const LocalPlaylist *files = &playlist;
    auto *sheet = new BottomSheet(context);
    sheet->setObjectName(u"danmakuSheet"_qs);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *body = sheet->body();
    auto *head = new QHBoxLayout;
    head->addWidget(title(u"弹幕"_qs, sheet), 1);
    auto *local = new QPushButton(u"本地"_qs, sheet);
    auto *online = new QPushButton(u"在线"_qs, sheet);
    auto *manual = new QPushButton(u"手动"_qs, sheet);
    head->addWidget(local);
    head->addWidget(online);
    head->addWidget(manual);
    body->addLayout(head);
    auto *enabled = new Switch(u"启用弹幕"_qs, sheet);
    auto *current = new QLabel(sheet);
    auto *source = new QLabel(sheet);
    auto *choose = new QPushButton(u"选择"_qs, sheet);
    // The starting value is only a placeholder; the first refresh() sets the real one before the
    // sheet is shown.
    auto *opacity = new AppSlider(0.2, 0.2, 1.0, [ctl](double v) {
        if (ctl)
            ctl->setOpacity(v, false);
    }, sheet);
    auto *clear = new QPushButton(u"清空弹幕"_qs, sheet);
    body->addWidget(enabled);
    body->addWidget(current);
    auto *sourceRow = new QHBoxLayout;
    sourceRow->addWidget(new QLabel(u"弹幕源"_qs, sheet));
    sourceRow->addWidget(source, 1);
    sourceRow->addWidget(choose);
    body->addLayout(sourceRow);
    body->addWidget(new QLabel(u"不透明度"_qs, sheet));
    body->addWidget(opacity);
    body->addWidget(clear);

    // The sheet's own busy flags start afresh at each opening.
    auto busy = std::make_shared<std::pair<bool, bool>>(false, false);
    // The loads outlive the sheet when the user closes it while they run; the controls go with it.
    const QPointer<BottomSheet> shown(sheet);
    // Copies all it uses, since finished loads call it after this function's locals may be gone.
    // The widget pointers are raw and are followed only while the sheet still exists.
    const auto refresh = [=] {
        if (!ctl || !shown)
            return;
        const LocalDanmakuController &d = *ctl;
        const bool hasEntry = files->currentEntry() != nullptr;
        const bool hasSources = !d.sources().isEmpty();
        // Sources can be loaded with none selected; the name then reads as not chosen while the
        // choose button stays enabled.
        const QString name = d.selectedSource() ? d.selectedSource()->name : u"未选择"_qs;
        // The first flag marks an online load and the second a manual match. An online load blocks
        // both buttons, a manual match only its own. Without a current file neither can start.
        online->setEnabled(!busy->first && hasEntry);
        manual->setEnabled(!busy->first && !busy->second && hasEntry);
        // A busy load shows an hourglass before its label.
        MaterialIcons::set(online, busy->first ? u"hourglass_empty" : u"", MaterialIcons::medium);
        MaterialIcons::set(manual, busy->second ? u"hourglass_empty" : u"", MaterialIcons::medium);
        enabled->setChecked(d.enabled());
        current->setText(hasSources ? u"当前："_qs + name : u"尚未加载弹幕文件"_qs);
        source->setText(name);
        choose->setEnabled(hasSources);
        // A change arriving in the middle of a drag must not pull the handle away from the user's
        // finger.
        if (!opacity->dragging())
            opacity->setValue(sheetOpacitySliderValue(d.opacity()));
        clear->setVisible(hasSources);
    };
    refresh();
    // The sheet is the receiver, so Qt drops the connection when the sheet is deleted, even if the
    // controller lives on.
    QObject::connect(&c, &LocalDanmakuController::changed, sheet, refresh);
    QObject::connect(enabled, &QCheckBox::clicked, sheet, [ctl](bool on) {
        if (ctl)
            ctl->setEnabled(on, false);
    });
    QObject::connect(clear, &QPushButton::clicked, sheet, [ctl] {
        if (ctl)
            ctl->clearSources();
    });
    QObject::connect(local, &QPushButton::clicked, sheet, [ctl] {
        if (ctl)
            startGuarded(ctl->pickDanmakuFile());
    });
    QObject::connect(online, &QPushButton::clicked, sheet, [ctl, files, busy, refresh] {
        // The playlist entry is handed over as a copy, so the load keeps the file that was current
        // at the click even if playback moves on while it runs.
        auto run = [](QPointer<LocalDanmakuController> ctl, std::optional<LocalPlaylistEntry> entry,
                      std::shared_ptr<std::pair<bool, bool>> busy, std::function<void()> refresh) -> QCoro::Task<> {
            if (!ctl || !entry || busy->first)
                co_return;
            // The flag is set before the first wait, so a second click finds it set and returns
            // without starting another load. It is shared, so it still exists for this task after
            // the sheet has closed.
            busy->first = true;
            refresh();
            QCoro::Task<> loading = ctl->loadOnlineForFile(*entry, true);
            co_await std::move(loading);
            busy->first = false;
            refresh();
        };
        const LocalPlaylistEntry *current = ctl ? files->currentEntry() : nullptr;
        startGuarded(run(ctl, current ? std::optional(*current) : std::nullopt, busy, refresh));
    });
    QObject::connect(manual, &QPushButton::clicked, sheet, [ctl, busy, refresh] {
        auto run = [](QPointer<LocalDanmakuController> ctl, std::shared_ptr<std::pair<bool, bool>> busy,
                      std::function<void()> refresh) -> QCoro::Task<> {
            // Tests both flags, matching when refresh() enables this button: a manual match starts
            // neither during an online load nor during another match.
            if (!ctl || busy->first || busy->second)
                co_return;
            busy->second = true;
            refresh();
            QCoro::Task<> matching = ctl->manualMatchForCurrent();
            co_await std::move(matching);
            busy->second = false;
            refresh();
        };
        startGuarded(run(ctl, busy, refresh));
    });
    QObject::connect(choose, &QPushButton::clicked, sheet, [ctl, sheet] {
        auto pick = [](QPointer<LocalDanmakuController> ctl, QPointer<QWidget> context) -> QCoro::Task<> {
            if (!ctl || ctl->sources().isEmpty())
                co_return;
            QStringList names;
            // The names are listed in the order of the sources, so the picked row is also the
            // source's index.
            for (const DanmakuSource &s : ctl->sources())
                names.append(s.name);
            const int index = ctl->sourceIndex();
            // An index outside the list, such as -1, preselects no row.
            QCoro::Task<std::optional<int>> picking = showListPickerDialog(
                context, index >= 0 && index < names.size() ? std::optional(index) : std::nullopt, names,
                u"选择弹幕源"_qs, 320);
            const std::optional<int> chosen = co_await std::move(picking);
            if (!ctl || !chosen)
                co_return;
            // The source is switched first; remembering its name runs as a separate task, so the
            // switch doesn't wait for it.
            ctl->selectSource(*chosen);
            startGuarded(ctl->persistSelectionName(*chosen));
        };
        startGuarded(pick(ctl, sheet));
    });
    QCoro::Task<int> showing = execDialog(sheet);
    co_await std::move(showing);
}

} // namespace LocalPhoneSheets

} // namespace tavimo
