/*
 * Builds the playback page's widgets around a controller it owns and keeps them in step with it.
 * Buttons and menu entries call the controller or open a sheet; each changed() signal leads to
 * render(), which reads the whole state again. The TV layout has no app bar and hands its events
 * to the controller's TV bars instead. Work that waits for a sheet or the server runs as
 * coroutines, started from the buttons through startGuarded().
 */
#include "app/pages/network_playback/exo_play_network_page.h"

#include "app/pages/network_playback/exo_play_network_sheets.h"
#include "app/pages/network_playback/version_sheet.h"
#include "core/guarded_task.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/exec_dialog_answer.h"
#include "ui/components/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

ExoPlayNetworkPage::ExoPlayNetworkPage(PlayNetworkPageArgs args, AppState &appState,
                                       ExoPlayNetworkController::Options options, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"exoPlayNetworkPage"_qs);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    // Read before args is moved into the controller on the next line.
    const bool tv = args.isTv;
    m_controller = new ExoPlayNetworkController(appState, std::move(args), std::move(options), this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // In the TV layout m_appBar, m_reload and m_orientation stay null, which action() and render()
    // test for.
    if (!tv) {
        m_appBar = new QWidget(this);
        auto *row = new QHBoxLayout(m_appBar);
        auto *title = new QLabel(m_controller->args().title, m_appBar);
        title->setStyleSheet(u"color: white; font-weight: bold;"_qs);
        row->addWidget(title, 1);
        // The tooltip is also the button's text and the key by which action() finds it.
        const auto add = [this, row](const QString &tip, auto slot) {
            auto *b = new QToolButton(m_appBar);
            b->setToolTip(tip);
            b->setText(tip);
            connect(b, &QToolButton::clicked, this, slot);
            row->addWidget(b);
            return b;
        };
        ExoPlayNetworkController *c = m_controller;
        m_reload = add(u"重新加载"_qs, [c] { startGuarded(c->open()); });
        // The platform player's tracks: none here.
        add(u"音轨"_qs, [] {});
        add(u"字幕"_qs, [] {});
        add(u"弹幕"_qs, [this] { startGuarded(showDanmakuSheet()); });
        add(ExoPlayNetworkController::hwdecFeature.toString(),
            [c] { c->showNotSupported(ExoPlayNetworkController::hwdecFeature.toString()); });
        // Starts without text; render() fills it in from the orientation mode.
        m_orientation = add(QString(), [c] { c->cycleOrientationMode(); });
        auto *more = add(u"更多"_qs, [] {});
        auto *menu = new QMenu(more);
        // Dark like the bar it opens from, through the palette: a style sheet would take the
        // menu's rows away from the kit's look.
        QPalette dark = menu->palette();
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::ButtonText, Qt::white);
        menu->setPalette(dark);
        menu->addAction(u"版本选择"_qs, this, [this] { startGuarded(switchVersion()); });
        menu->addAction(u"切换内核"_qs, this, [c] { startGuarded(c->switchCore()); });
        more->setMenu(menu);
        // A click opens the menu directly, which is why the button's own slot is empty.
        more->setPopupMode(QToolButton::InstantPopup);
        column->addWidget(m_appBar);
    } else {
        // The page needs keyboard focus to get key events; the filter then sees them before the
        // page's own handlers.
        setFocusPolicy(Qt::StrongFocus);
        installEventFilter(&m_controller->tvBars());
    }
    auto *body = new QVBoxLayout;
    m_error = new QLabel(this);
    m_error->setObjectName(u"exoPlayError"_qs);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(u"color: #ff5252;"_qs);
    m_progress = new QProgressBar(this);
    // An empty range makes Qt show a busy indicator instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    body->addStretch(1);
    body->addWidget(m_error);
    body->addWidget(m_progress);
    body->addStretch(1);
    column->addLayout(body, 1);

    connect(m_controller, &ExoPlayNetworkController::changed, this, &ExoPlayNetworkPage::render);
    connect(m_controller, &ExoPlayNetworkController::snackBar, this,
            [this](const QString &text) { SnackBar::show(this, text); });
    // Shows the initial loading state; the signals are connected before start(), because open()
    // can already emit while start() is running.
    render();
    m_controller->start();
}

ExoPlayNetworkPage::~ExoPlayNetworkPage()
{
    // Disposes while the page is still whole. Left to itself, the child controller would go only
    // in the QObject base destructor; its own dispose() call then returns at once.
    m_controller->dispose();
}

QString ExoPlayNetworkPage::errorText() const
{
    // isHidden() looks at the label's own flag, so the text is also found while the window isn't
    // shown yet.
    return m_error->isHidden() ? QString() : m_error->text();
}

QToolButton *ExoPlayNetworkPage::action(const QString &toolTip) const
{
    if (!m_appBar)
        return nullptr;
    const auto buttons = m_appBar->findChildren<QToolButton *>();
    // The first match wins. The orientation button's tooltip follows its mode, so it has to be
    // looked up by the current mode's text.
    for (QToolButton *b : buttons)
        if (b->toolTip() == toolTip)
            return b;
    return nullptr;
}

QCoro::Task<> ExoPlayNetworkPage::showDanmakuSheet()
{
    auto *sheet = new ExoDanmakuSheet(*m_controller, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the sheet leaves a running load alone; its result still reaches the page.
    co_await execDialog(sheet);
}

QCoro::Task<> ExoPlayNetworkPage::switchVersion()
{
    QPointer<ExoPlayNetworkPage> self(this);
    const QJsonArray sources = co_await m_controller->versionList();
    // Nothing to choose from, so no sheet opens; versionList() has already told the user if the
    // page is still in use.
    if (!self || sources.isEmpty())
        co_return;
    // The sheet deletes itself on close, so it is held through a QPointer, not a raw pointer.
    QPointer<VersionSheet> sheet = new VersionSheet(sources, m_controller->currentVersionId(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const std::optional<QString> answer = co_await execSheetAnswer(sheet.data());
    // The page may have been destroyed while the sheet was open, and a sheet closed without a
    // choice gives no answer.
    if (!self || !answer)
        co_return;
    co_await m_controller->chooseVersion(*answer);
}

void ExoPlayNetworkPage::render()
{
    const auto &error = m_controller->error();
    m_error->setText(error.value_or(QString()));
    // The label shows only while an error is set, which errorText() relies on.
    m_error->setHidden(!error);
    m_progress->setHidden(!m_controller->loading());
    // Reloading is blocked while an open runs, so the button can't start a second one on top of
    // it.
    if (m_reload)
        m_reload->setEnabled(!m_controller->loading());
    if (m_orientation) {
        const QString text = ExoPlayNetworkController::orientationText(m_controller->orientationMode());
        m_orientation->setToolTip(text);
        m_orientation->setText(text);
    }
}

} // namespace tavimo
