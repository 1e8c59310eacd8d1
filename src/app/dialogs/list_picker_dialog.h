#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QStringList>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace tavimo {

// Chooses one entry of a possibly long list of texts, narrowed by a search field; the current
// choice is checked and the answer is the index in the caller's list.
class ListPickerDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 560;

    ListPickerDialog(std::optional<int> selectedIndex, QStringList items, QString title, double listHeight,
                     QWidget *parent);

    // Indexes of the entries containing the trimmed, lower-cased query, in order.
    static QList<int> matching(const QStringList &items, const QString &query);
    std::optional<int> chosenIndex() const { return m_chosen; }
    QList<int> shownIndexes() const { return m_shown; }

    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }
    QLabel *emptyText() const { return m_empty; }
    // Picks the row at a position of the shown list.
    void chooseRow(int row);

private:
    void rebuild();

    std::optional<int> m_selected;
    QStringList m_items;
    QList<int> m_shown;
    std::optional<int> m_chosen;
    QLineEdit *m_search;
    QStackedWidget *m_area;
    QListWidget *m_list;
    QLabel *m_empty;
};

// The chosen entry's index in items, or none when cancelled or dismissed; with an empty list
// none at once, without showing anything.
QCoro::Task<std::optional<int>> showListPickerDialog(QWidget *context, std::optional<int> selectedIndex,
                                                     QStringList items, QString title, double listHeight);

} // namespace tavimo
