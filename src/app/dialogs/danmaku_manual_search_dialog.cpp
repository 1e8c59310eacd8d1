/*
 * Shows the manual danmaku match as a modal dialog and returns the chosen candidate through a
 * coroutine. The widgets hold no search state: edits and clicks go to the controller, its changed
 * signal makes render() redraw from that state, and its picked signal or a clicked row ends in
 * finishWith(). Finishing the dialog by accept or reject closes the controller, and later
 * callbacks test that open flag before acting. showDanmakuManualSearchDialog() awaits the answer
 * and reads the stored choice only on acceptance.
 */
#include "app/dialogs/danmaku_manual_search_dialog.h"

#include "app/dialogs/danmaku_manual_search_controller.h"
#include "app/dialogs/list_picker_dialog.h"
#include "core/guarded_task.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/theme_follower.h"
#include "ui/theme_scope.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace tavimo {

namespace {

// render() stores the second line of a row under this role and the delegate's paint() reads it
// back.
constexpr int detailRole = Qt::UserRole + 1;

// Dense two-line rows: the title over the source and episode line, each cut to one line.
class ResultRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Two lines of the row font plus 14 pixels: 6 above, 6 below and 2 between the lines, so a
    // font height of 16 gives 46. The second line is drawn smaller and therefore fits.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const QFontMetrics fm(option.font);
        return {option.rect.width(), fm.height() * 2 + 14};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // With the text emptied, the style draws the row's background and selection without a
        // title; the two lines are painted by hand below.
        base.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        // The painter is shared with the rows drawn after this one, so the pen and font set here
        // must be restored.
        painter->save();
        const QRect r = option.rect.adjusted(12, 6, -12, -6);
        const QFontMetrics fm(option.font);
        const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->setPen(option.palette.color(group, QPalette::Text));
        painter->drawText(QRect(r.left(), r.top(), r.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, r.width()));
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.88);
        painter->setFont(small);
        // The detail line is cut with the metrics of the smaller font it is drawn in; the row
        // font's metrics would cut it too early.
        const QFontMetrics sfm(small);
        painter->setPen(option.palette.color(group, QPalette::PlaceholderText));
        painter->drawText(QRect(r.left(), r.top() + fm.height() + 2, r.width(), sfm.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          sfm.elidedText(index.data(detailRole).toString(), Qt::ElideRight, r.width()));
        painter->restore();
    }
};

} // namespace

// Builds the widgets from top to bottom, then connects them, and renders once at the end so that
// they show the starting state. The controller is a child of the dialog and is destroyed with it.
DanmakuManualSearchDialog::DanmakuManualSearchDialog(QStringList apiUrls, QString initialKeyword, QWidget *parent)
    : QDialog(parent), m_controller(new DanmakuManualSearchController(std::move(apiUrls), std::move(initialKeyword), this))
{
    setWindowTitle(u"手动匹配弹幕"_qs);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(u"手动匹配弹幕"_qs, this);
    heading->setObjectName(u"title"_qs);
    layout->addWidget(heading);

    auto *content = new QWidget(this);
    content->setFixedWidth(dialogWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_name = new QLineEdit(m_controller->name(), content);
    m_name->setPlaceholderText(u"例如：葬送的芙莉莲"_qs);
    fields->addRow(u"番剧名称"_qs, m_name);
    m_episode = new QLineEdit(content);
    m_episode->setPlaceholderText(u"不填则按番剧名称搜索全部剧集"_qs);
    m_episode->setInputMethodHints(Qt::ImhDigitsOnly);
    fields->addRow(u"集数（可选）"_qs, m_episode);
    column->addLayout(fields);

    m_sourceRow = new QWidget(content);
    auto *sourceLine = new QHBoxLayout(m_sourceRow);
    sourceLine->setContentsMargins(0, 0, 0, 0);
    m_sourceLabel = new QLabel(m_sourceRow);
    m_sourceLabel->setTextFormat(Qt::PlainText);
    QFont small = m_sourceLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_sourceLabel->setFont(small);
    // Ignoring the width hint lets a long label be clipped instead of pushing the chooser button
    // out of the fixed width.
    m_sourceLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sourceLine->addWidget(m_sourceLabel, 1);
    m_sourceButton = new QPushButton(QIcon::fromTheme(u"view-list-details"_qs), u"选择源"_qs, m_sourceRow);
    m_sourceButton->setFlat(true);
    sourceLine->addWidget(m_sourceButton);
    m_sourceRow->setVisible(m_controller->showsSourceRow());
    column->addWidget(m_sourceRow);

    auto *statusLine = new QHBoxLayout;
    m_status = new QLabel(content);
    statusLine->addWidget(m_status, 1);
    m_searchButton = new QPushButton(QIcon::fromTheme(u"edit-find"_qs), u"搜索"_qs, content);
    m_searchButton->setFlat(true);
    // As an auto-default button it could be clicked by Enter in a field, starting a second search
    // beside the one from returnPressed.
    m_searchButton->setAutoDefault(false);
    statusLine->addWidget(m_searchButton);
    column->addLayout(statusLine);

    m_progress = new QProgressBar(content);
    // A range of 0 to 0 makes the bar a busy indicator, as the search reports no progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    column->addWidget(m_progress);

    m_error = new QLabel(content);
    m_error->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_error->setWordWrap(true);
    QFont errorFont = m_error->font();
    errorFont.setPixelSize(12);
    m_error->setFont(errorFont);
    followSchemeColor(m_error, &ColorScheme::error);
    column->addWidget(m_error);

    m_area = new QStackedWidget(content);
    // The fixed height keeps the dialog from resizing when the list and the empty label swap.
    m_area->setFixedHeight(resultsHeight);
    m_results = new QListWidget(m_area);
    m_results->setItemDelegate(new ResultRowDelegate(m_results));
    // Holds because sizeHint() depends on the font, not on the row's text.
    m_results->setUniformItemSizes(true);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results->setStyleSheet(u"QListWidget::item { border-bottom: 1px solid palette(midlight); }"_qs);
    m_empty = new QLabel(u"无可选条目"_qs, m_area);
    m_empty->setAlignment(Qt::AlignCenter);
    m_area->addWidget(m_results);
    m_area->addWidget(m_empty);
    column->addWidget(m_area);
    layout->addWidget(content);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(u"取消"_qs, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The setters emit nothing, so typing does not trigger render(), which would rebuild the
    // result list on each keystroke.
    connect(m_name, &QLineEdit::textChanged, m_controller, &DanmakuManualSearchController::setName);
    connect(m_episode, &QLineEdit::textChanged, m_controller, &DanmakuManualSearchController::setEpisode);
    connect(m_name, &QLineEdit::returnPressed, this, &DanmakuManualSearchDialog::runSearch);
    connect(m_episode, &QLineEdit::returnPressed, this, &DanmakuManualSearchDialog::runSearch);
    connect(m_searchButton, &QPushButton::clicked, this, &DanmakuManualSearchDialog::runSearch);
    connect(m_sourceButton, &QPushButton::clicked, this, [this] { startGuarded(chooseSource()); });
    // One click may fire both itemClicked and itemActivated, depending on the platform's
    // activation setting; the second call finds the controller closed and is ignored by
    // finishWith().
    connect(m_results, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { chooseRow(m_results->row(item)); });
    connect(m_results, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { chooseRow(m_results->row(item)); });
    connect(m_controller, &DanmakuManualSearchController::changed, this, &DanmakuManualSearchDialog::render);
    connect(m_controller, &DanmakuManualSearchController::picked, this, &DanmakuManualSearchDialog::finishWith);
    connect(this, &QDialog::finished, m_controller, &DanmakuManualSearchController::close);
    render();
}

// Runs again if the dialog is shown again, but scheduleAutoSearch() answers true just once, so a
// single automatic search is started.
void DanmakuManualSearchDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_controller->scheduleAutoSearch())
        return;
    // After the first frame, and only while the dialog is still open.
    QTimer::singleShot(0, this, [this] {
        if (m_controller->isOpen())
            runSearch();
    });
}

void DanmakuManualSearchDialog::render()
{
    m_sourceLabel->setText(u"弹幕源："_qs + m_controller->sourceLabel());
    m_status->setText(m_controller->statusText());
    m_searchButton->setEnabled(!m_controller->searching());
    m_progress->setVisible(m_controller->searching());
    const std::optional<QString> error = m_controller->errorText();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));

    // Rows are rebuilt in the order of results(), because chooseRow() uses the row number as an
    // index into that list.
    m_results->clear();
    for (const DandanplaySearchCandidate &c : m_controller->results()) {
        auto *item = new QListWidgetItem(DanmakuManualSearchController::resultTitle(c), m_results);
        item->setData(detailRole, DanmakuManualSearchController::resultDetail(c));
        item->setToolTip(item->text());
    }
    m_area->setCurrentWidget(m_controller->results().isEmpty() ? static_cast<QWidget *>(m_empty) : m_results);
}

// Enter can start a search while another is waiting, although the button is disabled then; the
// controller's numbering lets the newest one win.
void DanmakuManualSearchDialog::runSearch()
{
    startGuarded(m_controller->search());
}

// The dialog may be destroyed or finished while the picker is open, so both are checked after the
// wait before the controller is used; without an entry the source stays as it was.
QCoro::Task<> DanmakuManualSearchDialog::chooseSource()
{
    QPointer<DanmakuManualSearchDialog> self(this);
    const std::optional<int> entry = co_await showListPickerDialog(
        this, m_controller->currentSourceEntry(), m_controller->sourceEntries(), u"选择在线弹幕源"_qs, 260);
    if (!self || !m_controller->isOpen() || !entry)
        co_return;
    m_controller->chooseSourceEntry(*entry);
}

void DanmakuManualSearchDialog::chooseRow(int row)
{
    if (row < 0 || row >= m_controller->results().size())
        return;
    finishWith(m_controller->results()[row]);
}

void DanmakuManualSearchDialog::finishWith(const DandanplaySearchCandidate &candidate)
{
    if (!m_controller->isOpen())
        return;
    // Stored before accept(), which emits finished and so closes the controller; the awaiting
    // function reads it through chosen().
    m_chosen = candidate;
    accept();
}

QCoro::Task<std::optional<DandanplaySearchCandidate>>
showDanmakuManualSearchDialog(QWidget *context, QStringList apiUrls, QString initialKeyword)
{
    QPointer<DanmakuManualSearchDialog> dialog =
        new DanmakuManualSearchDialog(std::move(apiUrls), std::move(initialKeyword), context);
    // The dialog deletes itself after closing, so the QPointer is tested before chosen() is read;
    // a dialog destroyed early counts as cancelled.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QCoro::Task<int> answering = execDialog(dialog);
    const int result = co_await std::move(answering);
    if (!dialog || result != QDialog::Accepted)
        co_return std::nullopt;
    co_return dialog->chosen();
}

} // namespace tavimo
