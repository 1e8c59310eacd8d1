/*
 * Builds the bottom sheet for the text import and redraws it from the controller's state. Button
 * clicks and typed text go to the controller, whose changed() signal leads back to render(), which
 * syncs the editor, the buttons and the list of cards. During an import, runStarted opens a modal
 * progress dialog, progressChanged updates its text, and the importSelected() coroutine takes it
 * down once the controller's run has ended. A result dialog follows if the sheet is still open,
 * and the sheet closes itself after at least one success.
 */
#include "app/pages/server/server_text_import_sheet.h"

#include "app/pages/server/import_group_card.h"
#include "app/pages/server/progress_ring.h"
#include "app/pages/server/server_page_icons.h"
#include "app/pages/server/sheet_field.h"
#include "app/pages/server/sheet_scroll_column.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/kit_text_area.h"
#include "ui/components/snack_bar.h"
#include "ui/components/theme_follower.h"
#include "ui/kit_style.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcorosignal.h>

namespace tavimo {

namespace {

// The run's progress: no closing by Escape or by clicking outside.
class ProgressDialog : public QDialog
{
public:
    using QDialog::QDialog;

protected:
    // Escape is dropped here, before QDialog would turn it into a reject().
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            return;
        QDialog::keyPressEvent(event);
    }
    // QDialog also calls reject() when its window is asked to close, and ignores the close if it
    // is still visible afterwards. With an empty body the dialog therefore stays until
    // importSelected() hides it.
    void reject() override {}
};

} // namespace

// The controller is a child of the sheet, so it still exists while the sheet's own destructor body
// runs. The widgets are created first, then the signals are connected, and the closing render()
// needs all of them in place.
ServerTextImportSheet::ServerTextImportSheet(ServerPageServices services, QWidget *parent)
    : BottomSheet(parent), m_controller(new ServerTextImportController(services, this))
{
    setObjectName(u"serverTextImportSheet"_qs);
    applySheetTextColors(this);
    SheetScrollColumn scroll(this, body());
    QWidget *content = scroll.content();
    QVBoxLayout *column = scroll.column();

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *title = new QLabel(u"从文本导入服务器"_qs, content);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    m_paste = new QPushButton(u"粘贴"_qs, content);
    setServerPageIcon(m_paste, ServerPageGlyph::Paste);
    m_paste->setFlat(true);
    m_append = new QPushButton(u"追加解析"_qs, content);
    setServerPageIcon(m_append, ServerPageGlyph::ListAdd);
    m_parse = new QPushButton(u"解析"_qs, content);
    setServerPageIcon(m_parse, ServerPageGlyph::Magic);
    m_parse->setDefault(true);
    titleRow->addWidget(m_paste);
    titleRow->addWidget(m_append);
    titleRow->addWidget(m_parse);
    column->addLayout(titleRow);

    auto *inputLabel = new QLabel(u"导入信息"_qs, content);
    column->addWidget(inputLabel);
    auto *inputBox = new KitTextArea(content);
    inputBox->setObjectName(u"importInputBox"_qs);
    m_input = inputBox->editor();
    m_input->setObjectName(u"importInput"_qs);
    m_input->setPlaceholderText(u"粘贴“目前线路 & 用户密码…”等内容，点“解析”或“追加解析”。"_qs);
    const QMargins insets = inputBox->layout()->contentsMargins();
    // The box grows between three and seven text lines. With a line spacing of 20 and insets of 8
    // above and below, the limits are 20 * 3 + 16 + 16 = 92 and 20 * 7 + 16 + 16 = 172 pixels.
    inputBox->setMaximumHeight(m_input->fontMetrics().lineSpacing() * 7 + 16 + insets.top() + insets.bottom());
    inputBox->setMinimumHeight(m_input->fontMetrics().lineSpacing() * 3 + 16 + insets.top() + insets.bottom());
    // setInput() only stores the text and emits nothing, so typing does not rebuild the cards.
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] { m_controller->setInput(m_input->toPlainText()); });
    column->addWidget(inputBox);

    m_count = new QLabel(content);
    column->addWidget(m_count);
    m_cardsBox = new QWidget(content);
    m_cardsLayout = new QVBoxLayout(m_cardsBox);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(10);
    column->addWidget(m_cardsBox);
    m_hint = new QLabel(u"解析后会在这里显示服务器列表。\n\n提示：只会默认勾选更像“服务器线路”的地址，其他链接（如客户端/探针）会默认不勾选。"_qs,
                        content);
    m_hint->setWordWrap(true);
    QFont small = m_hint->font();
    small.setPixelSize(12);
    m_hint->setFont(small);
    followThemeColor(m_hint, {QPalette::WindowText},
                     [](const QWidget *w) { return ThemeScope::of(w).scheme.onSurfaceVariant; });
    column->addWidget(m_hint);
    scroll.place();

    body()->addSpacing(12);
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(12);
    m_clear = new QPushButton(u"清空"_qs, this);
    setServerPageIcon(m_clear, ServerPageGlyph::Delete);
    m_import = new QPushButton(u"导入选中"_qs, this);
    m_import->setObjectName(u"importSelected"_qs);
    m_import->setProperty(KitStyle::mainActionProperty, true);
    setServerPageIcon(m_import, ServerPageGlyph::ListAdd);
    m_clear->setMinimumHeight(40);
    m_import->setMinimumHeight(40);
    bottom->addWidget(m_clear, 1);
    bottom->addWidget(m_import, 1);
    body()->addLayout(bottom);

    connect(m_paste, &QPushButton::clicked, this,
            [this] { m_controller->pasteText(QApplication::clipboard()->text()); });
    connect(m_append, &QPushButton::clicked, this, [this] {
        m_input->clearFocus();
        m_controller->parse(true);
    });
    connect(m_parse, &QPushButton::clicked, this, [this] {
        m_input->clearFocus();
        m_controller->parse(false);
    });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_controller->clear(); });
    connect(m_import, &QPushButton::clicked, this, [this] { startGuarded(importSelected()); });
    connect(m_controller, &ServerTextImportController::changed, this, &ServerTextImportSheet::render);
    // Messages appear on the parent widget, or on the sheet itself when it has no parent.
    connect(m_controller, &ServerTextImportController::snackRequested, this,
            [this](const QString &text) { SnackBar::show(parentWidget() ? parentWidget() : this, text); });
    connect(m_controller, &ServerTextImportController::runStarted, this, &ServerTextImportSheet::showProgress);
    connect(m_controller, &ServerTextImportController::progressChanged, this, [this](const QString &text) {
        // The label exists only while the progress dialog does; importSelected() resets the
        // pointer afterwards.
        if (m_progressText)
            m_progressText->setText(text.isEmpty() ? u"准备中…"_qs : text);
    });
    render();
}

ServerTextImportSheet::~ServerTextImportSheet()
{
    // Covers a sheet that is deleted without passing through done(). Closing just clears a flag,
    // so doing it twice changes nothing.
    m_controller->close();
}

void ServerTextImportSheet::done(int result)
{
    // Marked closed before the base class finishes the dialog, so whatever runs in response
    // already finds isOpen() false, as does an import that is still waiting.
    m_controller->close();
    BottomSheet::done(result);
}

// Runs on every changed() and once from the constructor. It derives the whole view from the
// controller, so it can be called at any time after the widgets exist.
void ServerTextImportSheet::render()
{
    // The comparison keeps the cursor and undo history when the text already matches. When it
    // differs, setPlainText() fires textChanged, which stores the text in the controller without
    // another changed(), so there is no loop.
    if (m_input->toPlainText() != m_controller->input())
        m_input->setPlainText(m_controller->input());
    const int count = int(m_controller->groups().size());
    m_count->setVisible(count > 0);
    m_count->setText(u"已解析到 " + QString::number(count) + u" 个服务器：");
    m_hint->setVisible(count == 0);
    const bool enabled = !m_controller->importing();
    for (QPushButton *button : {m_paste, m_append, m_parse, m_clear, m_import})
        button->setEnabled(enabled);
    rebuildCards();
}

void ServerTextImportSheet::rebuildCards()
{
    // Whether a card is open is known only to the card, so it is read back by position before the
    // cards go away.
    for (int i = 0; i < m_cards.size(); ++i)
        if (i < m_expanded.size())
            m_expanded[i] = m_cards[i]->expanded();
    // deleteLater() waits for the event loop, so the old cards are hidden and taken out of the
    // layout at once; otherwise they would share the space with the new ones for a moment.
    for (ImportGroupCard *card : std::as_const(m_cards)) {
        card->hide();
        m_cardsLayout->removeWidget(card);
        card->deleteLater();
    }
    m_cards.clear();
    const int count = int(m_controller->groups().size());
    // New groups start collapsed and surplus flags are cut off: going from three groups to five
    // adds two false entries, going from three to one keeps the first.
    while (m_expanded.size() < count)
        m_expanded.append(false);
    m_expanded.resize(count);
    for (int i = 0; i < count; ++i) {
        // An edit ends in groupEdited(), which replaces every card, including the one reporting
        // it. The queued call lets that card's handler return first, and the QPointer covers a
        // controller that is gone by then.
        auto *card = new ImportGroupCard(m_controller->group(i), m_controller->appState(), m_expanded[i],
                                         [this] { QMetaObject::invokeMethod(m_controller, [c = QPointer(m_controller)] {
                                             if (c)
                                                 c->groupEdited();
                                         }, Qt::QueuedConnection); },
                                         m_cardsBox);
        card->setEnabled(!m_controller->importing());
        m_cardsLayout->addWidget(card);
        m_cards.append(card);
    }
}

// Called directly from the controller's runStarted, before the first save. It uses open() and not
// exec(), because the run can only go on once this returns.
void ServerTextImportSheet::showProgress()
{
    auto *dialog = new ProgressDialog(this);
    dialog->setObjectName(u"importProgressDialog"_qs);
    dialog->setWindowTitle(u"正在批量导入"_qs);
    dialog->setModal(true);
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(u"正在批量导入"_qs, dialog);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    title->setFont(bold);
    layout->addWidget(title);
    auto *row = new QHBoxLayout;
    row->addWidget(new ProgressRing(18, dialog));
    row->addSpacing(12);
    // The controller empties its progress text before runStarted, so the waiting text shows until
    // the first progressChanged.
    m_progressText = new QLabel(m_controller->progressText().isEmpty() ? u"准备中…"_qs : m_controller->progressText(),
                                dialog);
    row->addWidget(m_progressText, 1);
    layout->addLayout(row);
    m_progressDialog = dialog;
    dialog->open();
}

QCoro::Task<> ServerTextImportSheet::importSelected()
{
    QPointer<ServerTextImportSheet> self(this);
    auto awaited1 = m_controller->importSelected();
    co_await std::move(awaited1);
    // The sheet may be gone after the await, so self is tested before any member. No progress
    // dialog means the checks refused the run and runStarted was never sent, so there is nothing
    // to report.
    if (!self || !m_progressDialog)
        co_return;
    // Hidden directly, since reject() does nothing on this dialog.
    m_progressDialog->hide();
    m_progressDialog->deleteLater();
    m_progressDialog = nullptr;
    m_progressText = nullptr;
    // If the sheet was closed during the run, the servers are still saved but no result is shown.
    if (!m_controller->isOpen())
        co_return;

    auto *dialog = new QDialog(this);
    dialog->setObjectName(u"importResultDialog"_qs);
    dialog->setWindowTitle(u"导入结果"_qs);
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(u"导入结果"_qs, dialog);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    title->setFont(bold);
    layout->addWidget(title);
    auto *text = new QPlainTextEdit(m_controller->resultText(), dialog);
    text->setObjectName(u"importResultText"_qs);
    text->setReadOnly(true);
    text->setMinimumSize(420, 160);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *ok = buttons->addButton(u"确定"_qs, QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    m_resultDialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A QCoro task starts running when it is called, so resultShown goes out once the dialog has
    // been started and before its result is awaited. Listeners can therefore answer the dialog.
    QCoro::Task<int> showing = execDialog(dialog);
    emit resultShown(dialog);
    co_await std::move(showing);
    if (!self)
        co_return;
    // The dialog deletes itself on closing, so the pointer must not outlive this point.
    m_resultDialog = nullptr;
    // With no success the sheet stays open, so the drafts can be corrected and tried again.
    if (m_controller->successCount() > 0 && m_controller->isOpen())
        accept();
}

} // namespace tavimo
