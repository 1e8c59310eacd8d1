/*
 * Shows the plugins page's questions as modal dialogs, a bottom sheet and snack bars over the
 * page. A question method builds its window, awaits execDialog() and turns the result code into
 * the answer; code 0, which QDialog::reject() also gives, means cancelled. titledDialog() builds
 * the common frame, while the market sheet has a list painted by its own delegate. The page may be
 * destroyed during a wait, so windows are held in QPointers and tested before they are read. The
 * blocking dialog is not awaited: openBlocking() keeps it in m_blocking for closeBlocking() to
 * end.
 */
#include "app/pages/plugins/plugins_page_widget_dialogs.h"

#include "ui/components/bottom_sheet.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/material_icons.h"
#include "ui/components/snack_bar.h"
#include "ui/components/style_colors.h"
#include "ui/theme_scope.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tavimo {

namespace {

// Hands back two empty layouts for the caller to fill; the dialog owns them, so they must not be
// used after a wait. The dialog deletes itself once closed, which is why callers do not delete it.
QDialog *titledDialog(QWidget *parent, const QString &title, QVBoxLayout **body, QHBoxLayout **buttons)
{
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(dialog);
    auto *heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    QFont f = heading->font();
    f.setBold(true);
    f.setPixelSize(18);
    heading->setFont(f);
    column->addWidget(heading);
    *body = new QVBoxLayout;
    column->addLayout(*body);
    *buttons = new QHBoxLayout;
    (*buttons)->addStretch();
    column->addLayout(*buttons);
    return dialog;
}

QPushButton *addButton(QDialog *dialog, QHBoxLayout *row, const QString &text, int code)
{
    auto *button = new QPushButton(text);
    button->setObjectName(u"button:"_qs + text);
    // Qt makes push buttons in a dialog auto-default, and Enter in the URL field could then press
    // one of them.
    button->setAutoDefault(false);
    row->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, code] { dialog->done(code); });
    return button;
}

// A market row: its lines inset from the edges, a trailing chevron, and a thin divider under
// every row but the last.
class MarketRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int sideInset = 16;
    static constexpr int verticalInset = 10;
    // Measured from the row's right edge and including the side inset there, which leaves 40 - 16
    // = 24 pixels for the chevron before it meets the text.
    static constexpr int chevronSpace = 40;

    // Measures the text at the width paint() gives it, so that wrapped lines fit. In a row 400
    // wide the text gets 400 - 16 - 40 = 344, and a text 50 high makes a row of 70. The lower
    // bound keeps a rect without width from giving a negative one.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem inner = option;
        inner.rect.setWidth(std::max(0, option.rect.width() - sideInset - chevronSpace));
        const QSize text = QStyledItemDelegate::sizeHint(inner, index);
        return {text.width() + sideInset + chevronSpace, text.height() + 2 * verticalInset};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ColorScheme &scheme = ThemeScope::of(option.widget).scheme;
        QStyleOptionViewItem inner = option;
        inner.rect = option.rect.adjusted(sideInset, verticalInset, -chevronSpace, -verticalInset);
        inner.state &= ~QStyle::State_HasFocus;
        // The hover tint covers the full row and goes under the text. The hover and selected
        // states are then removed, so the base class does not draw its own highlight over the
        // inset part.
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, withOpacity(scheme.onSurface, 0.06));
        inner.state &= ~(QStyle::State_MouseOver | QStyle::State_Selected);
        inner.palette.setColor(QPalette::Text, scheme.onSurface);
        QStyledItemDelegate::paint(painter, inner, index);
        const int side = MaterialIcons::large;
        const QRectF chevron(option.rect.right() - sideInset - side + 1, option.rect.center().y() - side / 2.0, side, side);
        MaterialIcons::paint(*painter, u"chevron_right", chevron, scheme.onSurfaceVariant);
        // The line starts at the text's inset and runs to the right edge, on the last pixel row
        // inside the item, so the next row does not paint over it.
        if (index.row() + 1 < index.model()->rowCount()) {
            const QColor divider = ThemeScope::of(option.widget).dividerColor;
            painter->fillRect(QRectF(option.rect.left() + sideInset, option.rect.bottom(), option.rect.width() - sideInset, 1),
                              divider.isValid() ? divider : withOpacity(scheme.outlineVariant, 0.5));
        }
    }
};

// The market sheet: rows with title, description and status, a chevron at the end, thin
// dividers between them.
class MarketSheet : public BottomSheet
{
public:
    MarketSheet(QWidget *parent, const QList<PluginMarketRow> &rows) : BottomSheet(parent)
    {
        setObjectName(QStringLiteral("pluginMarketSheet"));
        m_list = new QListWidget;
        m_list->setObjectName(QStringLiteral("pluginMarketList"));
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setWordWrap(true);
        // Without tracking, mouse moves arrive only while a button is held, and the hover tint
        // relies on them.
        m_list->setMouseTracking(true);
        m_list->setItemDelegate(new MarketRowDelegate(m_list));
        m_list->viewport()->setAutoFillBackground(false);
        // Items are added in the order of rows, so a list row number is also the index into rows.
        for (const PluginMarketRow &row : rows) {
            QString text = row.title;
            if (!row.description.isEmpty())
                text += u'\n' + row.description;
            text += u'\n' + row.status;
            m_list->addItem(new QListWidgetItem(text));
        }
        // Grows with the rows up to a limit: 3 rows ask for 72 * 3 + 8 = 224, while 7 would ask
        // for 512 and get 480. Longer lists scroll.
        m_list->setMinimumHeight(std::min(480, 72 * int(rows.size()) + 8));
        body()->addWidget(m_list);
        connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
            // Stored before accept(), since the caller reads chosen() once the sheet has ended.
            m_chosen = m_list->row(item);
            accept();
        });
    }
    // Empty until a row is clicked.
    std::optional<int> chosen() const { return m_chosen; }

private:
    QListWidget *m_list;
    std::optional<int> m_chosen;
};

} // namespace

// The page is also the QObject parent, so this object is destroyed with it.
PluginsPageWidgetDialogs::PluginsPageWidgetDialogs(QWidget *page) : PluginsPageDialogs(page), m_page(page) {}

QCoro::Task<std::optional<QString>> PluginsPageWidgetDialogs::askUrl(QString title, QString text, QString hint,
                                                                     QString okText)
{
    QPointer<PluginsPageWidgetDialogs> self(this);
    QVBoxLayout *body = nullptr;
    QHBoxLayout *buttons = nullptr;
    QPointer<QDialog> dialog = titledDialog(m_page, title, &body, &buttons);
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    body->addWidget(label);
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("urlField"));
    field->setPlaceholderText(hint);
    field->setMinimumWidth(420);
    body->addWidget(field);
    // Code 1 stands for the confirm button alone; closing the window with Escape gives 0, the same
    // as this button.
    addButton(dialog, buttons, u"取消"_qs, 0);
    addButton(dialog, buttons, okText, 1);
    field->setFocus();
    QCoro::Task<int> waiting = execDialog(dialog);
    const int code = co_await std::move(waiting);
    // The field belongs to the dialog, so its text can be read only while the dialog exists; a
    // vanished dialog counts as cancelled. The text is returned untrimmed.
    if (!self || !dialog || code != 1)
        co_return std::nullopt;
    co_return field->text();
}

QCoro::Task<bool> PluginsPageWidgetDialogs::confirm(QString title, QString text, QString cancelText, QString okText)
{
    QVBoxLayout *body = nullptr;
    QHBoxLayout *buttons = nullptr;
    QPointer<QDialog> dialog = titledDialog(m_page, title, &body, &buttons);
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("dialogText"));
    // The text contains plugin names and versions; as plain text, any markup in them is shown
    // literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    body->addWidget(label);
    addButton(dialog, buttons, cancelText, 0);
    addButton(dialog, buttons, okText, 1);
    QCoro::Task<int> waiting = execDialog(dialog);
    const int code = co_await std::move(waiting);
    // Needs only the code and no member, so neither this object nor the dialog is tested after the
    // wait.
    co_return code == 1;
}

QCoro::Task<std::optional<int>> PluginsPageWidgetDialogs::chooseMarketEntry(QList<PluginMarketRow> rows)
{
    QPointer<MarketSheet> sheet = new MarketSheet(m_page, rows);
    QCoro::Task<int> showing = execDialog(sheet);
    const int code = co_await std::move(showing);
    std::optional<int> chosen;
    // The sheet is not set to delete itself here, so the choice is read first and the sheet is
    // deleted afterwards. If it went away with the page, the result is empty.
    if (sheet && code == QDialog::Accepted)
        chosen = sheet->chosen();
    if (sheet)
        sheet->deleteLater();
    co_return chosen;
}

QCoro::Task<std::optional<int>> PluginsPageWidgetDialogs::choosePage(QStringList titles)
{
    QVBoxLayout *body = nullptr;
    QHBoxLayout *buttons = nullptr;
    QPointer<QDialog> dialog = titledDialog(m_page, u"选择页面"_qs, &body, &buttons);
    for (int i = 0; i < titles.size(); ++i) {
        auto *option = new QPushButton(titles.at(i));
        option->setObjectName(u"page:"_qs + titles.at(i));
        option->setFlat(true);
        option->setAutoDefault(false);
        body->addWidget(option);
        // Codes are shifted by one because 0 already means cancelled: the second title, index 1,
        // ends with code 2 and is turned back into 1 below.
        connect(option, &QPushButton::clicked, dialog, [d = dialog.data(), i] { d->done(i + 1); });
    }
    QCoro::Task<int> waiting = execDialog(dialog);
    const int code = co_await std::move(waiting);
    if (code <= 0)
        co_return std::nullopt;
    co_return code - 1;
}

void PluginsPageWidgetDialogs::openBlocking(QString title)
{
    // At most one blocking dialog is kept, so an earlier one is closed before m_blocking is
    // overwritten.
    closeBlocking();
    QVBoxLayout *body = nullptr;
    QHBoxLayout *buttons = nullptr;
    QDialog *dialog = titledDialog(m_page, title, &body, &buttons);
    dialog->setObjectName(QStringLiteral("blockingDialog"));
    // Tapping outside or Escape does not close it; only the action's end does.
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto *row = new QHBoxLayout;
    auto *ring = new QProgressBar;
    // An empty range makes the bar show a busy state, as the action reports no progress.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(20, 4);
    row->addWidget(ring);
    row->addWidget(new QLabel(u"请稍候…"_qs));
    row->addStretch();
    body->addLayout(row);
    connect(dialog, &QDialog::rejected, dialog, [dialog] {
        if (dialog->property("closing").toBool())
            return;
        dialog->show();
    });
    m_blocking = dialog;
    // Unlike exec(), open() returns at once, so the caller can go on to await its action.
    dialog->open();
}

// Does nothing when no dialog is open, so it may be called twice.
void PluginsPageWidgetDialogs::closeBlocking()
{
    if (!m_blocking)
        return;
    // Closing a visible QDialog goes through reject(), so the property must be set first;
    // otherwise the rejected handler would show the dialog again.
    m_blocking->setProperty("closing", true);
    m_blocking->close();
    m_blocking = nullptr;
}

void PluginsPageWidgetDialogs::snack(QString text)
{
    if (m_page)
        SnackBar::show(m_page, text);
}

} // namespace tavimo
