#pragma once

#include "server_api/services/playback_info_result.h"

#include <QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QVariant>

#include <optional>

namespace tavimo {

// One line of a TV picker: a stream index (int) or a media source id (text) as its value.
struct TvPickerEntry
{
    QString label;
    bool selected = false;
    std::optional<QString> subtitle;
    QVariant value;
};

// A focusable list of choices over a dimmed window, for a remote's direction pad: arrows move
// between the entries, an activate key or a click chooses one, Escape or a click on the dim
// area closes it without a choice.
class TvPickerDialog : public QDialog
{
    Q_OBJECT
public:
    TvPickerDialog(QWidget *context, const QList<TvPickerEntry> &entries, const QString &title);

    // The chosen value; none when dismissed or when there are no entries (then nothing opens).
    static QCoro::Task<std::optional<QVariant>> ask(QWidget *context, QList<TvPickerEntry> entries, QString title);

    std::optional<QVariant> chosen() const { return m_chosen; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QWidget *m_panel = nullptr;
    std::optional<QVariant> m_chosen;
};

namespace tv_picker {

// The value of the "默认" entry; it stands for no choice and never reaches a selection.
inline constexpr int defaultValue = -99999;

QList<TvPickerEntry> subtitleEntries(const QJsonObject &source, std::optional<int> current);
QList<TvPickerEntry> audioEntries(const QJsonObject &source, std::optional<int> current);
// Best first; sources without an id are left out. The episode page reads ids through their text
// form, the show page only as text.
QList<TvPickerEntry> mediaSourceEntries(const PlaybackInfoResult &info, const std::optional<QString> &current,
                                        bool episodePage);
// A stream entry's value as a selection: "默认" is none.
std::optional<int> streamSelection(int value);

} // namespace tv_picker

} // namespace tavimo
