/*
 * Presents the steps of an update as dialogs over one window and reports the answers to awaiting
 * callers. The three questions each build an UpdateChoiceDialog and pass it to ask, which turns
 * the dialog's result into a bool. Progress works differently: showProgress opens a dialog and
 * returns at once, and it stays until closeProgress ends it. Both the window and the progress
 * dialog are held by QPointer, so their deletion elsewhere leaves null rather than a dangling
 * pointer.
 */
#include "app/update_dialogs/app_update_dialogs.h"

#include "app/update_dialogs/update_choice_dialog.h"
#include "app/update_dialogs/update_progress_dialog.h"
#include "ui/components/exec_dialog.h"

#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tavimo {

namespace {

constexpr int snackBarMs = 4000;
constexpr int confirmMaxContentHeight = 360;

} // namespace

AppUpdateDialogs::AppUpdateDialogs(QWidget *window) : AppUpdateFlowUi(window), m_window(window) {}

QString AppUpdateDialogs::versionLine(const QString &current, const QString &latest)
{
    // With current 1.0 and latest 1.1 both versions appear around the arrow; with no current
    // version only the latest is named.
    return current.isEmpty() ? QString(u"最新版本：" + latest) : QString(u"当前：" + current + u"  →  最新：" + latest);
}

QCoro::Task<bool> AppUpdateDialogs::ask(QDialog *dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QCoro::Task<int> answering = execDialog(dialog);
    // The answer comes from the awaited task, so the dialog, which deletes itself on closing, is
    // not touched after this point.
    const int result = co_await std::move(answering);
    co_return result == QDialog::Accepted;
}

QCoro::Task<bool> AppUpdateDialogs::askOpenReleasePage()
{
    auto *dialog = new UpdateChoiceDialog(QStringLiteral("检查更新"),
                                          QStringLiteral("已获取到版本信息，但无法解析版本号。是否打开下载页面？"),
                                          QStringLiteral("取消"), QStringLiteral("打开"), m_window);
    co_return co_await ask(dialog);
}

QCoro::Task<bool> AppUpdateDialogs::confirmUpdate(QString current, QString latest, QString notes)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel(versionLine(current, latest)));
    if (!notes.isEmpty()) {
        column->addSpacing(12);
        auto *notesLabel = new QLabel(notes);
        // Notes are shown literally; automatic detection could render text that looks like HTML as
        // markup.
        notesLabel->setTextFormat(Qt::PlainText);
        notesLabel->setWordWrap(true);
        notesLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(notesLabel);
    }
    column->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidget(content);
    // Lets the content follow the scroll area's width, so that long notes wrap and only the height
    // scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(confirmMaxContentHeight);
    auto *dialog = new UpdateChoiceDialog(QStringLiteral("发现新版本"), scroll, QStringLiteral("稍后"),
                                          QStringLiteral("下载并安装"), m_window);
    co_return co_await ask(dialog);
}

void AppUpdateDialogs::showProgress(UpdateProgressModel *model)
{
    // Ends a dialog left from an earlier call, so m_progress does not lose track of one that is
    // still open.
    closeProgress();
    m_progress = new UpdateProgressDialog(model, m_window);
    m_progress->open();
}

// After closeProgress the pointer stays set until the deferred deletion runs, so visibility is
// checked too.
bool AppUpdateDialogs::isProgressShown() const { return m_progress && m_progress->isVisible(); }

void AppUpdateDialogs::closeProgress()
{
    // done(), not close(): closing asks reject(), which this dialog ignores on purpose.
    if (m_progress) {
        m_progress->done(QDialog::Accepted);
        m_progress->deleteLater();
    }
}

QCoro::Task<bool> AppUpdateDialogs::offerReleasePage(QString message)
{
    auto *dialog = new UpdateChoiceDialog(QStringLiteral("无法安装更新"), message, QStringLiteral("取消"),
                                          QStringLiteral("打开发布页面"), m_window);
    co_return co_await ask(dialog);
}

void AppUpdateDialogs::showSnackBar(QString text)
{
    // Emitted before the window check, so listeners get the text even when there is no window to
    // draw on.
    emit snackBarShown(text);
    if (!m_window)
        return;
    auto *bar = new QLabel(text, m_window);
    bar->setObjectName(QStringLiteral("updateSnackBar"));
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::ToolTipBase);
    bar->setForegroundRole(QPalette::ToolTipText);
    bar->setMargin(12);
    // The size must be final before the position is worked out from it. A 200 x 40 bar in a 1000 x
    // 700 window lands at (400, 636).
    bar->adjustSize();
    bar->move((m_window->width() - bar->width()) / 2, m_window->height() - bar->height() - 24);
    bar->show();
    bar->raise();
    // With the bar as context, the timer does nothing if the window has already deleted it.
    QTimer::singleShot(snackBarMs, bar, &QObject::deleteLater);
}

} // namespace tavimo
