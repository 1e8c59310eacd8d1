/*
 * Shows a modal list of choices over a dimmed window and hands back the value of the chosen entry.
 * The entry builders turn a source's streams or the playback info's sources into rows, and ask()
 * shows them in a dialog and waits for it to finish. A pressed row stores its value in m_chosen
 * before accepting, while a dismissed dialog leaves m_chosen empty, so the caller can tell the two
 * apart without the dialog's result code. Stream values then go through streamSelection(), which
 * turns the default row back into no selection.
 */
#include "app/pages/detail/tv_picker.h"

#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/media_source_choice.h"
#include "app/tv/tv_directional_focus.h"
#include "app/tv/tv_focusable.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/material_icons.h"
#include "ui/components/text_lines.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tavimo {

namespace choice = media_source_choice;

namespace {

// Scales a base size and keeps it within low..high, dropping the fraction. For base 760 with
// limits 520 and 920, a scale of 1.5 gives 1140 and so 920, and a scale of 0.5 gives 380 and so
// 520.
int pickerScaled(double base, double scale, double low, double high)
{
    return int(std::clamp(base * scale, low, high));
}

QLabel *whiteText(const QString &content, double pointSize, int weight, double opacity, int maxLines, int width)
{
    auto *label = new QLabel;
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    // The line breaks are fixed here for the given width and font, so a label must be made anew if
    // either changes.
    label->setText(elidedLines(content, font, width, maxLines).join(u'\n'));
    label->setStyleSheet(u"color: rgba(255,255,255,%1); background: transparent;"_qs.arg(qRound(opacity * 255)));
    return label;
}

// Lists the rows for one kind of stream: off (subtitles only), default, then the streams that have
// an index. With subtitle streams 2 and 3, 3 being the default and no current choice, the rows are
// off, default (selected), 2, and 3 with the default suffix. A current index that matches no row
// leaves every row unselected.
QList<TvPickerEntry> streamEntries(const QJsonObject &source, std::optional<int> current, bool subtitles)
{
    const QList<QJsonObject> streams = choice::streamsOfType(source, subtitles ? u"Subtitle"_qs : u"Audio"_qs);
    // Without streams even the off and default rows are dropped, and ask() then opens nothing.
    if (streams.isEmpty())
        return {};
    const std::optional<QJsonObject> def = choice::defaultStream(streams);
    const std::optional<int> defaultIndex = def ? choice::streamIndex(*def) : std::nullopt;
    QList<TvPickerEntry> entries;
    if (subtitles)
        entries.append({u"关闭"_qs, current == choice::subtitlesOff, std::nullopt, choice::subtitlesOff});
    entries.append({u"默认"_qs, !current.has_value(),
                    defaultIndex ? std::optional<QString>(subtitles ? u"默认字幕"_qs : u"默认音轨"_qs) : std::nullopt,
                    tv_picker::defaultValue});
    for (const QJsonObject &stream : streams) {
        const std::optional<int> index = choice::streamIndex(stream);
        // A stream without an index has no value to return, so it can't be offered. Past this
        // check the index is set, so an absent default or current choice never equals it below.
        if (!index)
            continue;
        QString label = choice::streamLabel(stream);
        if (index == defaultIndex)
            label += u" (默认)"_qs;
        const QString codec = stream.value(u"Codec").toString().trimmed();
        entries.append({label, index == current, codec.isEmpty() ? std::nullopt : std::optional<QString>(codec), *index});
    }
    return entries;
}

} // namespace

namespace tv_picker {

QList<TvPickerEntry> subtitleEntries(const QJsonObject &source, std::optional<int> current)
{
    return streamEntries(source, current, true);
}

QList<TvPickerEntry> audioEntries(const QJsonObject &source, std::optional<int> current)
{
    return streamEntries(source, current, false);
}

QList<TvPickerEntry> mediaSourceEntries(const PlaybackInfoResult &info, const std::optional<QString> &current,
                                        bool episodePage)
{
    QList<TvPickerEntry> entries;
    for (const QJsonObject &source : choice::sortedByQuality(info.mediaSources)) {
        // The trimmed id is both compared with the current one and returned as the value.
        const QString id = (episodePage ? choice::sourceIdText(source) : choice::sourceId(source)).trimmed();
        if (id.isEmpty())
            continue;
        entries.append({choice::mediaSourceTitle(source), current && id == *current, choice::mediaSourceSubtitle(source), id});
    }
    return entries;
}

// Maps defaultValue to no selection and passes every other number through, so 3 stays 3 and the
// subtitles-off value stays an explicit choice.
std::optional<int> streamSelection(int value)
{
    return value == defaultValue ? std::nullopt : std::optional<int>(value);
}

} // namespace tv_picker

TvPickerDialog::TvPickerDialog(QWidget *context, const QList<TvPickerEntry> &entries, const QString &title)
    : QDialog(context ? context->window() : nullptr, Qt::FramelessWindowHint)
{
    setObjectName(u"tvPicker"_qs);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    QWidget *host = parentWidget();
    // A dialog is a window of its own, so its geometry is in screen coordinates and the host's
    // corner has to be mapped. Without a host it fills the available screen area.
    const QRect area = host ? QRect(host->mapToGlobal(QPoint(0, 0)), host->size())
                            : (screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 720));
    setGeometry(area);
    const double s = uiScale(context ? context : this);
    const ColorScheme &scheme = ThemeScope::of(context ? context : this).scheme;
    const QColor primary = scheme.primary.isValid() ? scheme.primary : QColor(0x1f, 0x9f, 0x75);
    const bool dark = scheme.isDark();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(pickerScaled(28, s, 18, 44), pickerScaled(22, s, 14, 34), pickerScaled(28, s, 18, 44),
                              pickerScaled(22, s, 14, 34));
    const int maxWidth = pickerScaled(760, s, 520, 920);
    const int maxHeight = int(area.height() * 0.72);
    const int pad = pickerScaled(14, s, 10, 18);
    const int gap = pickerScaled(10, s, 8, 14);

    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The 80 leaves room for the mark, its gap and the row's padding, which take 20 + 12 + 28 = 60
    // at scale 1. There the labels get 760 - 28 - 80 = 652, and the heading, which has no mark
    // beside it, gets 60 more.
    const int textWidth = maxWidth - 2 * pad - 80;
    QLabel *heading = whiteText(title, 14, 800, 1.0, 1, textWidth + 60);
    heading->setObjectName(u"tvPickerTitle"_qs);
    col->addWidget(heading);
    col->addSpacing(gap);
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setStyleSheet(u"background: rgba(255,255,255,46);"_qs);
    col->addWidget(divider);
    col->addSpacing(gap);

    auto *list = new QWidget;
    list->setAttribute(Qt::WA_TranslucentBackground);
    auto *ll = new QVBoxLayout(list);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(gap);
    bool autofocusTaken = false;
    QColor focused = primary;
    focused.setAlphaF(dark ? 0.20f : 0.16f);
    for (const TvPickerEntry &entry : entries) {
        auto *row = new QWidget;
        auto *rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(pickerScaled(12, s, 10, 16));
        auto *mark = new QLabel;
        mark->setStyleSheet(u"background: transparent;"_qs);
        QPalette markPalette = mark->palette();
        markPalette.setColor(QPalette::WindowText, entry.selected ? primary : QColor(255, 255, 255, 178));
        mark->setPalette(markPalette);
        MaterialIcons::set(mark, entry.selected ? u"radio_button_checked" : u"radio_button_unchecked", pickerScaled(20, s, 16, 24));
        rl->addWidget(mark, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        QLabel *label = whiteText(entry.label, 11, 700, 1.0, 2, textWidth);
        label->setObjectName(u"tvPickerLabel"_qs);
        texts->addWidget(label);
        if (entry.subtitle && !entry.subtitle->trimmed().isEmpty()) {
            texts->addSpacing(pickerScaled(4, s, 2, 6));
            texts->addWidget(whiteText(*entry.subtitle, 9, 400, 0.7, 2, textWidth));
        }
        rl->addLayout(texts, 1);

        TvFocusable::Options options;
        // The first entry asks for focus; a selected entry later in the list is only marked.
        options.autofocus = !autofocusTaken;
        autofocusTaken = true;
        options.borderRadius = pickerScaled(16, s, 12, 20);
        options.padding = QMargins(pickerScaled(14, s, 10, 18), pickerScaled(12, s, 10, 16), pickerScaled(14, s, 10, 18),
                                   pickerScaled(12, s, 10, 16));
        options.backgroundColor = QColor(0, 0, 0, 71);
        options.focusedBackgroundColor = focused;
        QPointer<TvPickerDialog> self(this);
        // The value is copied because the lambda runs long after the loop's entry reference is
        // gone.
        const QVariant value = entry.value;
        options.onPressed = [self, value] {
            if (!self)
                return;
            // The value must be stored before accept(), which ends the wait in ask().
            self->m_chosen = value;
            self->accept();
        };
        auto *item = new TvFocusable(row, options);
        item->setObjectName(u"tvPickerEntry"_qs);
        item->setProperty("selected", entry.selected);
        ll->addWidget(item);
    }
    ll->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    // The scroll area, its viewport and the list would otherwise paint their own background over
    // the glass panel.
    detail_view::clearBackground({scroll, scroll->viewport(), list});
    col->addWidget(scroll, 1);

    auto *panel = new DetailGlassPanel(content, false, pad, pickerScaled(18, s, 14, 22));
    m_panel = panel;
    panel->setMaximumSize(maxWidth, maxHeight);
    // Centring keeps the panel at its own size instead of stretching it over the dialog, which
    // leaves the dim area around it for closing clicks.
    outer->addWidget(panel, 0, Qt::AlignCenter);
    new TvDirectionalFocus(this);
}

// The entries and the title are taken by value so that the coroutine keeps its own copies while
// suspended. The context is used only before the wait, so it may be destroyed while the dialog is
// open.
QCoro::Task<std::optional<QVariant>> TvPickerDialog::ask(QWidget *context, QList<TvPickerEntry> entries, QString title)
{
    if (entries.isEmpty())
        co_return std::nullopt;
    QPointer<TvPickerDialog> dialog = new TvPickerDialog(context, entries, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QCoro::Task<int> asking = execDialog(dialog);
    co_await std::move(asking);
    // The dialog deletes itself on close, and it can also go down with its parent window during
    // the wait; both count as no choice if it is gone by now.
    if (!dialog)
        co_return std::nullopt;
    co_return dialog->chosen();
}

void TvPickerDialog::paintEvent(QPaintEvent *)
{
    // The translucent window attribute lets this partly transparent black dim what lies behind
    // instead of covering it.
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 163));
}

void TvPickerDialog::mousePressEvent(QMouseEvent *event)
{
    // The dim area around the panel closes the picker.
    if (m_panel && !m_panel->geometry().contains(event->position().toPoint()))
        reject();
    else
        QDialog::mousePressEvent(event);
}

} // namespace tavimo
