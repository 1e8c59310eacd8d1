/*
 * Lists the library addresses as rows that can be dragged, deleted and added to. Clicks, Enter and
 * drops start one of the injected operations, and rebuild() draws the rows afresh from urls()
 * whenever the application state reports a change. The rows are therefore only a picture of the
 * stored list, and m_rebuilding keeps their refilling from being taken for a drag by the user.
 */
#include "ui/components/material_icons.h"
#include "app/server_icon_picker/server_icon_library_manager_sheet.h"

#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace tavimo {

ServerIconLibraryManagerSheet::ServerIconLibraryManagerSheet(AppState &state, ServerIconLibraryOperations operations,
                                                             QWidget *parent)
    : BottomSheet(parent), m_operations(std::move(operations))
{
    auto *title = new QLabel(u"图标库"_qs, this);
    title->setObjectName(u"title"_qs);
    body()->addWidget(title);
    auto *help = new QLabel(u"添加返回 JSON 的图标库链接（格式：{name, description, icons:[{name,url}] }）"_qs, this);
    help->setWordWrap(true);
    body()->addWidget(help);

    body()->addWidget(new QLabel(u"添加图标库链接"_qs, this));
    auto *row = new QHBoxLayout;
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(u"https://example.com/server_icons.json"_qs);
    row->addWidget(m_field, 1);
    m_addButton = new QPushButton(u"添加"_qs, this);
    row->addWidget(m_addButton);
    m_busy = new QProgressBar(this);
    m_busy->setRange(0, 0);
    // The bar takes the button's place during an add, so it gets the same width and the field
    // beside it does not jump.
    m_busy->setFixedWidth(m_addButton->sizeHint().width());
    m_busy->hide();
    row->addWidget(m_busy);
    body()->addLayout(row);

    m_empty = new QLabel(u"尚未添加自定义图标库"_qs, this);
    body()->addWidget(m_empty);
    m_list = new QListWidget(this);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body()->addWidget(m_list);

    connect(m_addButton, &QPushButton::clicked, this, [this] { startGuarded(addUrl()); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { startGuarded(addUrl()); });
    // The model counts the target row before the moved row is taken out, which is what reorder
    // expects. Dragging the first of three rows to the end gives start 0 and row 3.
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int, const QModelIndex &, int row) { onRowsMoved(start, row); });
    connect(&state, &AppState::changed, this, &ServerIconLibraryManagerSheet::rebuild);
    rebuild();
}

void ServerIconLibraryManagerSheet::rebuild()
{
    m_rebuilding = true;
    const QStringList urls = m_operations.urls();
    m_list->clear();
    m_empty->setVisible(urls.isEmpty());
    m_list->setVisible(!urls.isEmpty());
    for (int i = 0; i < urls.size(); ++i) {
        auto *item = new QListWidgetItem(m_list);
        auto *rowWidget = new QWidget;
        auto *layout = new QHBoxLayout(rowWidget);
        layout->setContentsMargins(4, 2, 4, 2);
        auto *handle = new QLabel(u"≡"_qs, rowWidget);
        handle->setToolTip(u"拖动排序"_qs);
        layout->addWidget(handle);
        layout->addWidget(new QLabel(urls[i], rowWidget), 1);
        auto *remove = new QToolButton(rowWidget);
        MaterialIcons::set(remove, u"close", MaterialIcons::medium);
        remove->setToolTip(u"删除"_qs);
        // The index is fixed when the row is built; after a change of the list, rebuild() numbers
        // the rows anew.
        connect(remove, &QToolButton::clicked, this, [this, i] { removeAt(i); });
        layout->addWidget(remove);
        // An item does not take its size from the widget set on it, so the hint is passed on by
        // hand, and the height sum below relies on it.
        item->setSizeHint(rowWidget->sizeHint());
        m_list->setItemWidget(item, rowWidget);
    }
    // The list takes the height of its rows and does not scroll by itself.
    int height = 2 * m_list->frameWidth();
    for (int i = 0; i < m_list->count(); ++i)
        height += m_list->sizeHintForRow(i);
    // With a frame of 1 and three rows of 30 this gives 2 + 90 = 92.
    m_list->setFixedHeight(height);
    m_rebuilding = false;
}

void ServerIconLibraryManagerSheet::removeAt(int index)
{
    startGuarded(m_operations.removeAt(index));
}

void ServerIconLibraryManagerSheet::onRowsMoved(int from, int to)
{
    if (m_rebuilding)
        return;
    startGuarded(m_operations.reorder(from, to));
}

QCoro::Task<> ServerIconLibraryManagerSheet::addUrl()
{
    const QString text = m_field->text().trimmed();
    // Enter in the field still arrives while the button is hidden, so m_adding is what stops a
    // second add.
    if (text.isEmpty() || m_adding)
        co_return;
    QPointer<ServerIconLibraryManagerSheet> self(this);
    m_adding = true;
    m_addButton->hide();
    m_busy->show();
    bool added = false;
    try {
        added = co_await m_operations.add(text);
    } catch (...) {
        added = false;
    }
    // The sheet may have been destroyed during the wait; from here on members are touched only if
    // it still exists.
    if (!self)
        co_return;
    m_adding = false;
    m_busy->hide();
    m_addButton->show();
    // After a failure the text stays in the field so that it can be corrected.
    if (added)
        m_field->clear();
    else
        SnackBar::show(this, u"添加失败：链接无效或已存在"_qs);
}

} // namespace tavimo
