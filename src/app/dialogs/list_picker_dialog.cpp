/*
 * Builds a modal picker over a list of texts and offers it as an awaitable call. Typing in the
 * search field refilters the entries, and rows are translated back to positions in the caller's
 * list through m_shown, which rebuild() refreshes together with the visible rows. A pick stores
 * that position and accepts the dialog; the coroutine then reads it, and turns any other ending
 * into no value.
 */
#include "app/dialogs/list_picker_dialog.h"

#include "ui/components/exec_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tavimo {

ListPickerDialog::ListPickerDialog(std::optional<int> selectedIndex, QStringList items, QString title,
                                   double listHeight, QWidget *parent)
    : QDialog(parent), m_selected(selectedIndex), m_items(std::move(items))
{
    setWindowTitle(title);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(u"title"_qs);
    layout->addWidget(heading);

    auto *content = new QWidget(this);
    content->setFixedWidth(contentWidth);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);
    m_search = new QLineEdit(content);
    m_search->setPlaceholderText(u"搜索"_qs);
    m_search->addAction(QIcon::fromTheme(u"edit-find"_qs), QLineEdit::LeadingPosition);
    // The field does not take the focus by itself.
    m_search->setFocusPolicy(Qt::ClickFocus);
    contentLayout->addWidget(m_search);
    m_area = new QStackedWidget(content);
    // The height sits on the stack rather than the list, so swapping in the empty text does not
    // resize the dialog. Fractions are cut off: 300.7 gives 300.
    m_area->setFixedHeight(int(listHeight));
    m_list = new QListWidget(m_area);
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setWordWrap(false);
    m_empty = new QLabel(u"无可选项"_qs, m_area);
    m_empty->setAlignment(Qt::AlignCenter);
    m_area->addWidget(m_list);
    m_area->addWidget(m_empty);
    contentLayout->addWidget(m_area);
    layout->addWidget(content);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(u"取消"_qs, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_search, &QLineEdit::textChanged, this, &ListPickerDialog::rebuild);
    // A click picks at once, and activation adds the keyboard route; both go through chooseRow(),
    // so the row is translated in one place.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { chooseRow(m_list->row(item)); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { chooseRow(m_list->row(item)); });
    // Fills the list for the first time; the search text is still empty, so all entries are shown.
    rebuild();
}

// An empty or blank query matches everything. For Alpha, Beta, Gamma and the query " TA ", the
// needle becomes "ta" and the result is the single index 1.
QList<int> ListPickerDialog::matching(const QStringList &items, const QString &query)
{
    const QString q = query.trimmed().toLower();
    QList<int> out;
    for (int i = 0; i < items.size(); ++i)
        if (q.isEmpty() || items[i].toLower().contains(q))
            out.append(i);
    return out;
}

void ListPickerDialog::rebuild()
{
    // m_shown and the list rows must change together: row n of the list stands for
    // m_items[m_shown[n]].
    m_shown = matching(m_items, m_search->text());
    m_list->clear();
    for (int index : std::as_const(m_shown)) {
        auto *item = new QListWidgetItem(m_items[index], m_list);
        item->setToolTip(m_items[index]);
        // Leaves out Qt::ItemIsUserCheckable, so the check mark is display only and a click cannot
        // toggle it. The mark is compared by original index and so follows its entry through any
        // filter.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // Only the current choice carries a mark; other rows have no check role at all.
        if (m_selected && *m_selected == index)
            item->setCheckState(Qt::Checked);
    }
    m_area->setCurrentWidget(m_shown.isEmpty() ? static_cast<QWidget *>(m_empty) : m_list);
}

void ListPickerDialog::chooseRow(int row)
{
    // Rejects -1, which QListWidget::row() gives for an unknown item, and rows past the filtered
    // list. With m_shown holding 1 and 4, row 1 stores 4.
    if (row < 0 || row >= m_shown.size())
        return;
    m_chosen = m_shown[row];
    accept();
}

QCoro::Task<std::optional<int>> showListPickerDialog(QWidget *context, std::optional<int> selectedIndex,
                                                     QStringList items, QString title, double listHeight)
{
    if (items.isEmpty())
        co_return std::nullopt;
    // The QPointer turns null if the dialog is destroyed during the wait, for example along with
    // its parent, so it has to be tested before chosenIndex() is read.
    QPointer<ListPickerDialog> dialog =
        new ListPickerDialog(selectedIndex, std::move(items), std::move(title), listHeight, context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QCoro::Task<int> answering = execDialog(dialog);
    const int result = co_await std::move(answering);
    if (!dialog || result != QDialog::Accepted)
        co_return std::nullopt;
    co_return dialog->chosenIndex();
}

} // namespace tavimo
