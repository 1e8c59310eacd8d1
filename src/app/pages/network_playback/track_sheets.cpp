/*
 * Builds the subtitle and audio sheets. The subtitle sheet creates its fixed controls once, in the
 * constructor, and sends each edit to the page's tracks controller; that controller's changed
 * signal leads to refresh(), which copies the values back into the controls and has the track rows
 * rebuilt when they differ. Adding a file, typing a delay and choosing the ASS override run as
 * coroutines that may outlive the sheet, so they check for it before using the answer. The audio
 * sheet is simpler: it lists the tracks when it is built, does not follow later changes, and
 * closes as soon as one is chosen.
 */
#include "app/pages/network_playback/track_sheets.h"

#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/sheet_parts.h"
#include "core/guarded_task.h"
#include "ui/components/app_slider.h"
#include "ui/components/switch.h"
#include "ui/kit_style.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/material_icons.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tavimo {

namespace {

// The object name is more than decoration: SubtitleTracksSheet::button() finds buttons by it, so
// names in use at the same time must differ within the sheet.
QPushButton *flatButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A compact 34 × 34 button showing an icon of the icon font, with a tooltip.
QPushButton *miniButton(const QString &icon, const QString &tooltip, const QString &name, QWidget *parent)
{
    // The button has no text, so the tooltip is its only wording.
    QPushButton *b = flatButton(QString(), name, parent);
    MaterialIcons::set(b, icon, MaterialIcons::medium);
    b->setToolTip(tooltip);
    b->setFixedSize(34, 34);
    return b;
}

QString tenths(double seconds)
{
    // One decimal is kept, so 0.5 gives "0.5s" and -1.2 gives "-1.2s".
    return QString::number(seconds, 'f', 1) + u's';
}

QString defaultPickFile(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent, u"添加字幕"_qs, QString(),
                                        u"字幕 (*.srt *.ass *.ssa *.vtt *.sub *.sup *.pgs)"_qs);
}

// The typed delay text, none when cancelled.
QCoro::Task<std::optional<QString>> askDelay(QWidget *parent, QString prefilled)
{
    // The dialog deletes itself on closing and also goes with its parent, so it is held through a
    // QPointer that turns null when that happens.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(u"subtitleDelayDialog"_qs);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(u"字幕同步"_qs);
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(sheetHeading(u"字幕同步"_qs, dialog, 18));
    auto *field = new QLineEdit(prefilled, dialog);
    field->setObjectName(u"subtitleDelayField"_qs);
    field->setPlaceholderText(u"单位：秒，例如 0.5 或 -1.2"_qs);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(field);
    auto *buttons = new QDialogButtonBox(dialog);
    // The roles decide which signal the box emits: RejectRole leads to rejected and AcceptRole to
    // accepted, which are connected to the dialog below.
    buttons->addButton(u"取消"_qs, QDialogButtonBox::RejectRole)->setObjectName(u"cancelButton"_qs);
    buttons->addButton(u"确定"_qs, QDialogButtonBox::AcceptRole)->setObjectName(u"okButton"_qs);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    QCoro::Task<int> answering = execDialog(dialog);
    const int result = co_await std::move(answering);
    // The field belongs to the dialog, so its text can be read only while the dialog still exists;
    // a vanished dialog counts as cancelled.
    if (!dialog || result != QDialog::Accepted)
        co_return std::nullopt;
    co_return field->text();
}

// The ASS choice, none when dismissed.
QCoro::Task<std::optional<bool>> askAssOverride(QWidget *parent, bool current)
{
    // The answers start at 1 because a dismissed dialog returns QDialog::Rejected, which is 0.
    // That keeps "No" apart from no answer at all.
    enum Answer { No = 1, Force };
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(u"assOverrideDialog"_qs);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(u"强制覆盖 ASS/SSA 字幕"_qs);
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(sheetHeading(u"强制覆盖 ASS/SSA 字幕"_qs, dialog, 18));
    for (const bool force : {false, true}) {
        const QString label = force ? u"Force"_qs : u"No"_qs;
        auto *row = flatButton(label, label, dialog);
        // Exactly one of the two rows is marked, the one equal to the current setting.
        MaterialIcons::set(row, force == current ? u"radio_button_checked" : u"radio_button_unchecked", MaterialIcons::medium);
        QObject::connect(row, &QPushButton::clicked, dialog, [dialog, force] { dialog->done(force ? Force : No); });
        column->addWidget(row);
    }
    QCoro::Task<int> answering = execDialog(dialog);
    const int result = co_await std::move(answering);
    // Only the result number is used after the wait, never the dialog, which may already be
    // deleted.
    if (result != No && result != Force)
        co_return std::nullopt;
    co_return result == Force;
}

} // namespace

// ---- subtitles

SubtitleTracksSheet::SubtitleTracksSheet(PlayNetworkController &playback, QWidget *parent, Dialogs dialogs)
    : BottomSheet(parent), m_playback(playback), m_tracks(playback.tracks()), m_dialogs(std::move(dialogs))
{
    setObjectName(u"subtitleTracksSheet"_qs);
    // A caller can supply its own file picker; the system file dialog is used when none is given.
    if (!m_dialogs.pickFile)
        m_dialogs.pickFile = defaultPickFile;
    QVBoxLayout *column = body();

    auto *head = new QHBoxLayout;
    head->addWidget(sheetHeading(u"字幕"_qs, this), 1);
    QPushButton *close = miniButton(u"close"_qs, u"关闭"_qs, u"subtitleSheetClose"_qs, this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    head->addWidget(close);
    column->addLayout(head);

    auto *tracksRow = new QHBoxLayout;
    auto *tracksIcon = new QLabel(this);
    MaterialIcons::set(tracksIcon, u"subtitles", MaterialIcons::medium);
    tracksRow->addWidget(tracksIcon);
    tracksRow->addWidget(new QLabel(u"轨道"_qs, this), 1);
    m_expand = new QToolButton(this);
    m_expand->setObjectName(u"subtitleSheetExpand"_qs);
    m_expand->setAutoRaise(true);
    connect(m_expand, &QToolButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        // An empty key matches none that rebuildTracks() composes, as each holds at least the
        // expanded digit and a separator, so the rows are built anew.
        m_tracksKey.clear();
        refresh();
    });
    tracksRow->addWidget(m_expand);
    column->addLayout(tracksRow);
    m_trackList = new QWidget(this);
    auto *trackColumn = new QVBoxLayout(m_trackList);
    trackColumn->setContentsMargins(0, 0, 0, 0);
    trackColumn->setSpacing(2);
    column->addWidget(m_trackList);
    column->addWidget(sheetDivider(this));

    auto *delayRow = new QHBoxLayout;
    delayRow->addWidget(new QLabel(u"字幕同步"_qs, this), 1);
    QPushButton *minus = miniButton(u"remove"_qs, u"-0.1s"_qs, u"subtitleDelayMinus"_qs, this);
    m_delayText = new QLabel(this);
    m_delayText->setObjectName(u"subtitleSheetDelay"_qs);
    m_delayText->setAlignment(Qt::AlignCenter);
    m_delayText->setMinimumWidth(52);
    QPushButton *plus = miniButton(u"add"_qs, u"+0.1s"_qs, u"subtitleDelayPlus"_qs, this);
    QPushButton *type = miniButton(u"edit"_qs, u"输入"_qs, u"subtitleDelayEdit"_qs, this);
    QPushButton *reset = miniButton(u"replay"_qs, u"重置"_qs, u"subtitleDelayResetSheet"_qs, this);
    // The list type is spelled out because the elements are buttons and a label, from which no
    // common type can be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{minus, m_delayText, plus, type, reset})
        delayRow->addWidget(w);
    column->addLayout(delayRow);
    connect(minus, &QPushButton::clicked, this, [this] {
        // The handlers change only the controller; the delay label is written in refresh() and
        // nowhere else.
        m_tracks.setSubtitleDelaySeconds(NetworkTracksController::steppedDelay(m_tracks.subtitleDelaySeconds(), -0.1));
    });
    connect(plus, &QPushButton::clicked, this, [this] {
        m_tracks.setSubtitleDelaySeconds(NetworkTracksController::steppedDelay(m_tracks.subtitleDelaySeconds(), 0.1));
    });
    connect(reset, &QPushButton::clicked, this, [this] { m_tracks.setSubtitleDelaySeconds(0); });
    // A clicked handler cannot await, so the coroutine is started through startGuarded().
    connect(type, &QPushButton::clicked, this, [this] { startGuarded(editSubtitleDelay()); });

    const auto sliderRow = [this, column](const QString &title, AppSlider *slider, QLabel *value) {
        column->addWidget(new QLabel(title, this));
        auto *line = new QHBoxLayout;
        line->addWidget(slider, 1);
        value->setMinimumWidth(36);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(value);
        column->addLayout(line);
    };
    // The 32 is only a starting value, replaced by the refresh() at the end of the constructor.
    // The range 12 to 60 has 48 divisions, one for each whole size, and the result is rounded, so
    // 33.6 is sent as 34. The clamp in refresh() must keep the same limits.
    m_size = new AppSlider(32, 12, 60, [this](double v) { m_tracks.setSubtitleFontSize(std::round(v), false); }, this);
    m_size->setObjectName(u"subtitleSheetSize"_qs);
    m_size->setDivisions(48);
    m_sizeText = new QLabel(this);
    sliderRow(u"字幕大小"_qs, m_size, m_sizeText);
    // Works like the size slider: 20 divisions over 0 to 20 give whole steps, and the limits are
    // repeated in refresh().
    m_position = new AppSlider(5, 0, 20, [this](double v) { m_tracks.setSubtitlePosition(int(std::lround(v)), false); },
                               this);
    m_position->setObjectName(u"subtitleSheetPosition"_qs);
    m_position->setDivisions(20);
    m_positionText = new QLabel(this);
    sliderRow(u"字幕位置"_qs, m_position, m_positionText);
    m_bold = new Switch(u"粗体"_qs, this);
    m_bold->setObjectName(u"subtitleSheetBold"_qs);
    // toggled also fires when the program sets the state, which is why refresh() blocks the
    // signals of this switch.
    connect(m_bold, &QCheckBox::toggled, this, [this](bool on) { m_tracks.setSubtitleBold(on, false); });
    column->addWidget(m_bold);

    QPushButton *ass = flatButton(QString(), u"subtitleSheetAss"_qs, this);
    auto *assLayout = new QVBoxLayout(ass);
    assLayout->setContentsMargins(8, 4, 8, 4);
    assLayout->setSpacing(0);
    assLayout->addWidget(new QLabel(u"强制覆盖 ASS/SSA 字幕"_qs, ass));
    m_assText = new QLabel(ass);
    assLayout->addWidget(m_assText);
    // The two labels sit in a layout inside a button without text, and a push button's size hint
    // does not count them, so the minimum height makes the room.
    ass->setMinimumHeight(48);
    connect(ass, &QPushButton::clicked, this, [this] { startGuarded(pickAssOverride()); });
    column->addWidget(ass);

    // Connected with the sheet as receiver, so the link ends with the sheet. The direct call that
    // follows fills in the values and rows for the first time.
    connect(&m_tracks, &NetworkTracksController::changed, this, &SubtitleTracksSheet::refresh);
    refresh();
}

QPushButton *SubtitleTracksSheet::button(const QString &objectName) const
{
    // Searches all descendants and returns null when no button has the name.
    return findChild<QPushButton *>(objectName);
}

// Brings the whole sheet in line with the tracks controller. It runs on every change, including
// those made by the sheet's own controls, so it must not send anything back to the controller.
void SubtitleTracksSheet::refresh()
{
    MaterialIcons::set(m_expand, m_expanded ? u"expand_less" : u"expand_more", MaterialIcons::large);
    rebuildTracks();
    m_delayText->setText(tenths(m_tracks.subtitleDelaySeconds()));
    // While the user drags, the thumb is left alone so that the change their own drag causes does
    // not move it. The number beside it still follows, and shows the real value even beyond the
    // slider: a size of 70 puts the thumb at 60 and the text at 70.
    if (!m_size->dragging())
        m_size->setValue(std::clamp(m_tracks.subtitleFontSize(), 12.0, 60.0));
    m_sizeText->setText(QString::number(std::lround(m_tracks.subtitleFontSize())));
    if (!m_position->dragging())
        m_position->setValue(std::clamp(m_tracks.subtitlePosition(), 0, 20));
    m_positionText->setText(QString::number(m_tracks.subtitlePosition()));
    // Without the blocker, setChecked() would emit toggled and write the value back to the
    // controller.
    const QSignalBlocker block(m_bold);
    m_bold->setChecked(m_tracks.subtitleBold());
    m_assText->setText(m_tracks.subtitleAssOverride() ? u"Force"_qs : u"No"_qs);
}

// Builds the rows again only if something they show has changed, so that a delay or size change
// does not replace buttons the user may be pressing.
void SubtitleTracksSheet::rebuildTracks()
{
    const QString current = m_tracks.currentSubtitleId().value_or(QString());
    // The key joins the expanded state, the current id and the id, title and language of each
    // track. Expanded, with track 2 chosen and listed as "Full" in "en", it is "1|2|2/Full/en".
    // Anything new that a row depends on has to be added here, or the row goes stale.
    QString key = QString::number(m_expanded) + u'|' + current;
    for (const PageTrack &t : m_tracks.tracks().subtitle)
        key += u'|' + t.id + u'/' + t.title.value_or(QString()) + u'/' + t.language.value_or(QString());
    if (key == m_tracksKey)
        return;
    m_tracksKey = key;
    QLayout *layout = m_trackList->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        // A row may be the one whose click led here: it goes once the click is over.
        if (QWidget *w = item->widget()) {
            w->hide();
            // The old row lives on until the event loop deletes it. Without its name, button()
            // cannot find it in place of the new row with the same name.
            w->setObjectName(QString());
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from the widget and has to be
        // deleted here.
        delete item;
    }
    m_trackList->setVisible(m_expanded);
    // Collapsed, the list stays empty; expanding changes the key and fills it.
    if (!m_expanded)
        return;
    // Only the id is set, just enough to stand for the current track in the sameAs() comparison
    // below.
    PageTrack currentTrack;
    currentTrack.id = current;
    const auto row = [this, layout](const QString &title, const QString &detail, bool selected, const QString &name,
                                    std::function<void()> action) {
        QString text = title;
        if (!detail.isEmpty())
            text += u"\n"_qs + detail;
        QPushButton *b = flatButton(text, name, m_trackList);
        MaterialIcons::set(b, selected ? u"radio_button_checked" : u"radio_button_unchecked", MaterialIcons::medium);
        b->setProperty(KitStyle::labelAtStartProperty, true);
        connect(b, &QPushButton::clicked, this, std::move(action));
        layout->addWidget(b);
    };
    // The "off" row is marked only for the id "no". When the controller has no current id the
    // string is empty, and this row stays unmarked.
    row(u"关闭"_qs, QString(), current == u"no", u"subtitleSheetRow_off"_qs,
        [this] { m_tracks.chooseSubtitle(PageTrack::noTrack()); });
    // The note stands between the "off" row and the add button, which are both offered even
    // without tracks.
    if (m_tracks.tracks().subtitle.isEmpty())
        layout->addWidget(new QLabel(u"暂无字幕"_qs, m_trackList));
    // Each handler keeps its own copy of the track, because the controller's list may have been
    // replaced by the time the row is clicked.
    for (const PageTrack &t : m_tracks.tracks().subtitle)
        row(SubtitleStreams::trackTitle(t), SubtitleStreams::trackSubtitle(t), t.sameAs(currentTrack),
            u"subtitleSheetRow_"_qs + t.id, [this, t] { m_tracks.chooseSubtitle(t); });
    QPushButton *add = flatButton(u"添加字幕"_qs, u"subtitleSheetAdd"_qs, m_trackList);
    MaterialIcons::set(add, u"add", MaterialIcons::medium);
    add->setProperty(KitStyle::labelAtStartProperty, true);
    connect(add, &QPushButton::clicked, this, [this] { startGuarded(pickAndAddSubtitle()); });
    layout->addWidget(add);
}

QCoro::Task<> SubtitleTracksSheet::pickAndAddSubtitle()
{
    // The default file dialog runs its own event loop before returning, so the sheet can be
    // destroyed during the call even though nothing is awaited yet.
    QPointer<SubtitleTracksSheet> self(this);
    const QString path = m_dialogs.pickFile(this);
    if (!self || path.isNull())
        co_return; // cancelled
    // The sheet leaves the choice to the player's list: the page's subtitle index goes.
    co_await m_tracks.addSubtitleFile(path, true);
}

QCoro::Task<> SubtitleTracksSheet::editSubtitleDelay()
{
    QPointer<SubtitleTracksSheet> self(this);
    // The field is prefilled with the bare number, such as 0.5, without the "s" that the label
    // shows.
    QCoro::Task<std::optional<QString>> asking = askDelay(this, QString::number(m_tracks.subtitleDelaySeconds(), 'f', 1));
    const std::optional<QString> text = co_await std::move(asking);
    if (!self || !text)
        co_return;
    // Text that cannot be parsed leaves the delay as it was, with no message.
    if (const std::optional<double> delay = NetworkTracksController::parseDelayEntry(*text))
        m_tracks.setSubtitleDelaySeconds(*delay);
}

QCoro::Task<> SubtitleTracksSheet::pickAssOverride()
{
    QPointer<SubtitleTracksSheet> self(this);
    QCoro::Task<std::optional<bool>> asking = askAssOverride(this, m_tracks.subtitleAssOverride());
    const std::optional<bool> force = co_await std::move(asking);
    // This tests whether there is an answer, not its value: an answer of false is the "No" choice
    // and is passed on.
    if (!self || !force)
        co_return;
    m_tracks.setSubtitleAssOverride(*force);
}

// ---- audio

AudioTracksSheet::AudioTracksSheet(PlayNetworkController &playback, QWidget *parent)
    : BottomSheet(parent), m_entries(playback.tracks().tracks().audio)
{
    setObjectName(u"audioTracksSheet"_qs);
    QVBoxLayout *column = body();
    if (m_entries.isEmpty()) {
        auto *none = new QLabel(u"暂无音轨"_qs, this);
        none->setContentsMargins(16, 16, 16, 16);
        column->addWidget(none);
        // Without tracks, m_rows gets no entries.
        return;
    }
    const QString current = playback.tracks().currentAudioId().value_or(QString());
    // The sheet may outlast the page, so the click handler holds the page through a QPointer.
    QPointer<PlayNetworkController> page(&playback);
    for (const PageTrack &t : std::as_const(m_entries)) {
        QString text = SubtitleStreams::audioTrackTitle(t);
        // The codec goes on a second line, which is left out when it is unknown or empty.
        if (const QString codec = t.codec.value_or(QString()); !codec.isEmpty())
            text += u"\n"_qs + codec;
        QPushButton *row = flatButton(text, u"audioSheetRow_"_qs + t.id, this);
        MaterialIcons::set(row, t.id == current ? u"radio_button_checked" : u"radio_button_unchecked", MaterialIcons::medium);
        row->setProperty(KitStyle::labelAtStartProperty, true);
        connect(row, &QPushButton::clicked, this, [this, page, t] {
            // The sheet closes before the track is chosen. Closing emits the dialog's signals, and
            // whatever they run may end the page, so the page is tested only afterwards; the
            // handler uses its own copies of the pointer and the track.
            accept();
            if (page)
                page->tracks().chooseAudio(t);
        });
        column->addWidget(row);
        // The rows are kept in the order of m_entries, so an index means the same track in both.
        m_rows.append(row);
    }
}

} // namespace tavimo
