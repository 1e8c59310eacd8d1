/*
 * Backs the TV settings: it describes the rows as plain data, carries out the action of a row and
 * reports through changed and snackRequested. The rows are computed afresh from the application
 * state, the two services and a few members kept here, so a change only has to be announced to be
 * shown. Long actions are coroutines; two busy flags keep overlapping switches and proxy actions
 * out. The controller may be destroyed while one is suspended, so a QPointer is tested before its
 * members are used again.
 */
#include "app/pages/settings/settings_tv_controller.h"

#include "app/services/tv_remote/tv_remote_service.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"
#include "streams/built_in_proxy/built_in_proxy_service.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

bool isBlankText(const QString &text) { return text.trimmed().isEmpty(); }

} // namespace

SettingsTvController::SettingsTvController(SettingsTvServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    // The section follows the two services live; the page itself follows AppState.
    if (m_services.remote)
        connect(m_services.remote, &TvRemoteService::changed, this, &SettingsTvController::changed);
    if (m_services.proxy)
        connect(m_services.proxy, &BuiltInProxyService::statusChanged, this, &SettingsTvController::changed);
}

const AppSettings &SettingsTvController::appSettings() const { return m_services.appState->settings(); }

// ---- Rows

QString SettingsTvController::remoteSubtitle() const
{
    // The stages are tested in order: setting off, server not yet running, no address found, and
    // at last host and port. The setting is saved before the server starts, which is why it can be
    // on while the server is not running.
    if (!m_services.appState->settings().tvRemoteEnabled)
        return u"开启后在手机扫码输入链接/账号/密码"_qs;
    if (!m_services.remote->isRunning())
        return u"已开启：启动中…"_qs;
    const std::optional<QUrl> url = m_services.remote->firstRemoteUrl();
    if (!url)
        return u"已开启：未获取到局域网地址，请检查网络"_qs;
    return u"已开启："_qs + url->host() + u':' + QString::number(url->port());
}

QString SettingsTvController::tmdbSubtitle() const
{
    const QString key = m_services.appState->tmdbApiKey();
    if (isBlankText(key))
        return u"未设置（用于 TMDB 高分/热门栏目）"_qs;
    // The row shows the key in masked form only; the full key goes to the edit dialog.
    return u"已设置："_qs + maskApiKeyForDisplay(key);
}

// Names the first two lines but counts all of them: with five lines the text says 5, lists two and
// ends in an ellipsis, while with two there is no ellipsis.
QString SettingsTvController::mediaServerLinesSubtitle(const QStringList &lines)
{
    if (lines.isEmpty())
        return u"未添加（命中的域名/IP 将走代理）"_qs;
    QStringList shown;
    for (const QString &line : lines.mid(0, 2))
        shown.append(BuiltInProxyService::mediaServerLineForDisplay(line));
    return u"已添加 "_qs + QString::number(lines.size()) + u" 条："_qs + shown.join(u"、"_qs) +
           (lines.size() >= 3 ? u"…"_qs : QString());
}

// Gives at most six lines, one below the other, with no mark for those left out.
QString SettingsTvController::mediaServerLinesPreview(const QStringList &lines)
{
    if (lines.isEmpty())
        return u"未添加"_qs;
    QStringList shown;
    for (const QString &line : lines.mid(0, 6))
        shown.append(BuiltInProxyService::mediaServerLineForDisplay(line));
    return shown.join(u'\n');
}

// The list has the same 14 entries in the same order on each call; a row that does not apply is
// kept with shown set to false. The numbers are the identity of the rows, and activate() and
// toggle() must use the same ones.
QList<SettingsTvRow> SettingsTvController::rows() const
{
    const AppSettings &s = m_services.appState->settings();
    const BuiltInProxyStatus &status = m_services.proxy->status();
    const std::optional<QUrl> pairing = m_services.remote->firstRemoteUrl();
    const bool subscribed = !isBlankText(m_subscriptionUrl);
    // Rows made by this are bare separators, numbered like the rest but without text or focus
    // frame.
    const auto rule = [](int n) {
        SettingsTvRow r;
        r.number = n;
        r.ruleOnly = true;
        r.focusFrame = false;
        return r;
    };
    QList<SettingsTvRow> out;

    SettingsTvRow remote{1, u"手机扫码控制"_qs, remoteSubtitle(), TvRowControl::Switch};
    remote.on = s.tvRemoteEnabled;
    remote.enabled = !m_remoteBusy;
    remote.tappable = true;
    out.append(remote);

    SettingsTvRow address{2, u"配对地址"_qs, pairing ? pairing->toString() : u"未获取到局域网地址"_qs};
    // The button for the QR code exists only while there is an address to encode.
    if (pairing) {
        address.control = TvRowControl::IconButton;
        address.controlText = u"显示二维码"_qs;
    }
    address.shown = s.tvRemoteEnabled;
    address.ruleAbove = true;
    out.append(address);

    out.append(rule(3));

    SettingsTvRow proxy{4, u"内置代理（mihomo）"_qs,
                        status.state == BuiltInProxyState::Unsupported ? BuiltInProxyService::unsupportedMessage.toString()
                                                                       : status.message,
                        TvRowControl::Switch};
    // The switch follows the saved setting and the text follows the service, so the two can
    // differ, for instance while the proxy is starting.
    proxy.on = s.tvBuiltInProxyEnabled;
    proxy.enabled = !m_proxyBusy;
    proxy.tappable = true;
    out.append(proxy);

    const bool hasKey = !isBlankText(m_services.appState->tmdbApiKey());
    SettingsTvRow tmdb{5, u"TMDB API Key / Token"_qs, tmdbSubtitle(), TvRowControl::Button, hasKey ? u"编辑"_qs : u"设置"_qs};
    tmdb.tappable = true;
    out.append(tmdb);

    SettingsTvRow subscription{6, u"订阅地址（可选）"_qs,
                               subscribed ? m_subscriptionUrl : u"未设置（将以 DIRECT 模式启动）"_qs, TvRowControl::Button,
                               subscribed ? u"编辑"_qs : u"设置"_qs};
    subscription.enabled = !m_proxyBusy;
    subscription.tappable = true;
    out.append(subscription);

    // The switch can be used without a subscription; only the text says that it has no effect
    // then.
    SettingsTvRow filter{7, u"过滤高倍率节点"_qs,
                         !subscribed ? u"未设置订阅时无效"_qs
                         : m_excludeHighMultiplier ? u"已开启：隐藏 2x/3x/倍率2… 节点"_qs
                                                   : u"已关闭：显示全部订阅节点"_qs,
                         TvRowControl::Switch};
    filter.on = m_excludeHighMultiplier;
    filter.enabled = !m_proxyBusy;
    filter.tappable = true;
    out.append(filter);

    SettingsTvRow lines{8, u"自定义域名/IP"_qs, mediaServerLinesSubtitle(m_mediaServerLines), TvRowControl::Button,
                        m_mediaServerLines.isEmpty() ? u"添加"_qs : u"管理"_qs};
    lines.enabled = !m_proxyBusy;
    lines.tappable = true;
    out.append(lines);

    SettingsTvRow panel{9, u"代理面板（metacubexd）"_qs,
                        status.uiPath ? u"本机打开：127.0.0.1:9090/ui/"_qs : u"未内置面板资源"_qs, TvRowControl::Button,
                        u"打开"_qs};
    // Visibility hangs on the setting and not on the panel's files. When these are absent the
    // button remains, and openBuiltInProxyPanel() reports it.
    panel.shown = s.tvBuiltInProxyEnabled;
    panel.ruleAbove = true;
    panel.enabled = !m_proxyBusy;
    panel.tappable = true;
    out.append(panel);

    out.append(rule(10));

    QString diagnostics = u"查看内核路径/ABI/日志（排查启动 -6）"_qs;
    if (!isBlankText(m_deviceAbi))
        diagnostics += u"\n本机 ABI："_qs + m_deviceAbi;
    SettingsTvRow diag{11, u"内核诊断"_qs, diagnostics, TvRowControl::Button, u"查看"_qs};
    diag.enabled = !m_proxyBusy;
    diag.tappable = true;
    out.append(diag);

    // Shown while the service reports NotInstalled or Error; in its other states the row stays in
    // the list hidden, and activate() ignores it.
    SettingsTvRow import{12, u"手动导入 mihomo（可选）"_qs,
                         isBlankText(m_deviceAbi) ? u"需要与设备 ABI 匹配"_qs : u"需要与设备 ABI 匹配（本机："_qs + m_deviceAbi + u'）',
                         TvRowControl::Button, u"导入"_qs};
    import.shown = status.state == BuiltInProxyState::NotInstalled || status.state == BuiltInProxyState::Error;
    import.enabled = !m_proxyBusy;
    import.tappable = true;
    out.append(import);

    SettingsTvRow config{13, u"代理配置文件"_qs, status.configPath.value_or(QString()), TvRowControl::IconButton,
                         u"刷新状态"_qs};
    config.shown = status.configPath.has_value();
    config.ruleAbove = true;
    config.focusFrame = false;
    out.append(config);

    SettingsTvRow ui{14, u"面板资源目录"_qs, status.uiPath.value_or(QString())};
    ui.shown = status.uiPath.has_value();
    ui.ruleAbove = true;
    ui.focusFrame = false;
    out.append(ui);
    return out;
}

void SettingsTvController::activate(int rowNumber)
{
    // Computed again so that the decision rests on the present state and not on what was last
    // drawn.
    const QList<SettingsTvRow> all = rows();
    const auto row = std::find_if(all.begin(), all.end(), [rowNumber](const SettingsTvRow &r) { return r.number == rowNumber; });
    // A hidden or disabled row or an unknown number is ignored without a message. Rows 3, 10 and
    // 14 have no action and end in the default case.
    if (row == all.end() || !row->shown || !row->enabled)
        return;
    switch (rowNumber) {
    case 1: startGuarded(setTvRemoteEnabled(!row->on)); break;
    case 2: startGuarded(showTvRemoteQrDialog()); break;
    case 4: startGuarded(setTvBuiltInProxyEnabled(!row->on)); break;
    case 5: startGuarded(editTmdbApiKey()); break;
    case 6: startGuarded(editTvProxySubscriptionUrl()); break;
    case 7: startGuarded(setTvProxyExcludeHighMultiplierNodes(!row->on)); break;
    case 8: startGuarded(editTvProxyMediaServerLines()); break;
    case 9: startGuarded(openBuiltInProxyPanel()); break;
    case 11: startGuarded(showBuiltInProxyDiagnostics()); break;
    case 12: startGuarded(importMihomoBinary()); break;
    case 13: startGuarded(m_services.proxy->refresh()); break;
    default: break;
    }
}

// Takes the state the switch reports, where activate() inverts the current one. The busy flags are
// tested here because the rows are not consulted.
void SettingsTvController::toggle(int rowNumber, bool on)
{
    if (rowNumber == 1 && !m_remoteBusy)
        startGuarded(setTvRemoteEnabled(on));
    else if (rowNumber == 4 && !m_proxyBusy)
        startGuarded(setTvBuiltInProxyEnabled(on));
    else if (rowNumber == 7 && !m_proxyBusy)
        startGuarded(setTvProxyExcludeHighMultiplierNodes(on));
}

// Grows by 18 per unit of scale between two limits: scale 1.0 gives 18, 0.5 gives 9 and is raised
// to 14, 1.5 gives 27 and is cut to 22.
double SettingsTvController::focusRadius(double uiScale) { return std::clamp(uiScale * 18.0, 14.0, 22.0); }

// ---- Remote control

QCoro::Task<> SettingsTvController::setTvRemoteEnabled(bool on)
{
    if (m_remoteBusy)
        co_return;
    // Set before the first wait, so a second call made while this one is suspended returns at the
    // test above.
    m_remoteBusy = true;
    emit changed();
    QPointer<SettingsTvController> self = this;
    // Copies in the coroutine's own frame: the work and its undoing can finish after the
    // controller is gone, provided that these two objects still live.
    AppState *state = m_services.appState;
    TvRemoteService *remote = m_services.remote;
    std::optional<QString> failure;
    try {
        co_await state->tvSettings().setTvRemoteEnabled(on);
        if (on)
            co_await remote->start(*state);
        else
            co_await remote->stop();
    } catch (...) {
        // The current exception exists only inside the handler, so its text is taken here and
        // acted on below.
        failure = shownFailureText(std::current_exception(), FailureLanguage::zh, u"settings");
    }
    if (failure) {
        // A failed start is undone by clearing the setting and stopping the server. Both run
        // without being awaited, so the busy flag may be cleared before they end. A failed
        // switch-off is only reported.
        if (on) {
            startGuarded(state->tvSettings().setTvRemoteEnabled(false));
            startGuarded(remote->stop());
        }
        if (self)
            emit snackRequested(u"手机扫码控制切换失败："_qs + *failure);
    }
    if (self) {
        m_remoteBusy = false;
        emit changed();
    }
}

QCoro::Task<> SettingsTvController::showTvRemoteQrDialog()
{
    // Read now: the row may have been built before the server lost its address.
    const std::optional<QUrl> address = m_services.remote->firstRemoteUrl();
    if (!address) {
        emit snackRequested(u"未获取到局域网地址，请检查网络连接后重试"_qs);
        co_return;
    }
    co_await m_services.dialogs->showRemoteQr(*address);
}

// ---- Built-in proxy

bool SettingsTvController::proxyRunning() const { return m_services.proxy->status().state == BuiltInProxyState::Running; }

// One flag serves all proxy actions, and the signal makes the page redraw, so rows 4, 6, 7, 8, 9,
// 11 and 12 are disabled and enabled together.
void SettingsTvController::setProxyBusy(bool busy)
{
    m_proxyBusy = busy;
    emit changed();
}

// Runs one proxy action under the busy flag and turns an exception into a message with the given
// prefix. If another action holds the flag, body is not run and nothing is reported. The
// parameters are taken by value for a reason: body holds the captures of a lambda coroutine, which
// must stay alive in this frame while that coroutine is suspended.
QCoro::Task<> SettingsTvController::underProxyBusy(std::function<QCoro::Task<>()> body, QString failurePrefix)
{
    if (m_proxyBusy)
        co_return;
    setProxyBusy(true);
    QPointer<SettingsTvController> self = this;
    std::optional<QString> failure;
    try {
        co_await body();
    } catch (...) {
        failure = shownFailureText(std::current_exception(), FailureLanguage::zh, u"settings");
    }
    // Without the controller there is no flag left to clear and nobody to tell.
    if (!self)
        co_return;
    // An early return of body counts as success here; it has to send its own message if one is
    // due.
    if (failure)
        emit snackRequested(failurePrefix + *failure);
    setProxyBusy(false);
}

QCoro::Task<> SettingsTvController::setTvBuiltInProxyEnabled(bool on)
{
    if (m_proxyBusy)
        co_return;
    setProxyBusy(true);
    QPointer<SettingsTvController> self = this;
    AppState *state = m_services.appState;
    BuiltInProxyService *proxy = m_services.proxy;
    std::optional<QString> failure;
    try {
        co_await state->tvSettings().setTvBuiltInProxyEnabled(on);
        if (on)
            co_await proxy->start();
        else
            co_await proxy->stop();
    } catch (...) {
        failure = shownFailureText(std::current_exception(), FailureLanguage::zh, u"settings");
    }
    // In contrast to underProxyBusy(), which ends when the controller is gone, the undoing of a
    // failed start runs in that case too; only the message is left out.
    if (failure) {
        if (on) {
            startGuarded(state->tvSettings().setTvBuiltInProxyEnabled(false));
            startGuarded(proxy->stop());
        }
        if (self)
            emit snackRequested(u"内置代理切换失败："_qs + *failure);
    }
    if (self)
        setProxyBusy(false);
}

QCoro::Task<> SettingsTvController::editTvProxySubscriptionUrl()
{
    // Spares the user a dialog whose answer could not be applied. The flag is not held while the
    // dialog is open, so underProxyBusy() tests it again afterwards.
    if (m_proxyBusy)
        co_return;
    QPointer<SettingsTvController> self = this;
    const std::optional<QString> answer = co_await m_services.dialogs->editSubscriptionUrl(m_subscriptionUrl);
    // No answer means that the dialog was cancelled and changes nothing, whereas an empty answer
    // clears the address.
    if (!self || !answer)
        co_return;
    const QString url = answer->trimmed();
    BuiltInProxyService *proxy = m_services.proxy;
    // Locals, not temporaries: GCC 12 destroys temporaries of a co_await expression twice.
    std::function<QCoro::Task<>()> body = [this, self, proxy, url]() -> QCoro::Task<> {
        // Asked before the restart, because the message has to tell whether the change is already
        // in effect or waits for the next start.
        const bool wasRunning = proxyRunning();
        proxy->setSubscriptionUrl(url);
        co_await proxy->restartIfRunning();
        if (!self)
            co_return;
        // The text of the row follows only once the restart has gone through.
        m_subscriptionUrl = url;
        if (!url.isEmpty())
            emit snackRequested(wasRunning ? u"已保存订阅地址，并重启内置代理生效"_qs
                                           : u"已保存订阅地址（下次启动内置代理生效）"_qs);
        else
            emit snackRequested(wasRunning ? u"已清空订阅地址，并重启内置代理生效"_qs : u"已清空订阅地址"_qs);
    };
    QString failurePrefix = u"保存失败："_qs;
    co_await underProxyBusy(std::move(body), std::move(failurePrefix));
}

QCoro::Task<> SettingsTvController::setTvProxyExcludeHighMultiplierNodes(bool on)
{
    BuiltInProxyService *proxy = m_services.proxy;
    QPointer<SettingsTvController> self = this;
    // Locals, not temporaries: GCC 12 destroys temporaries of a co_await expression twice.
    std::function<QCoro::Task<>()> body = [this, self, proxy, on]() -> QCoro::Task<> {
        const bool wasRunning = proxyRunning();
        proxy->setExcludeHighMultiplierNodesEnabled(on);
        co_await proxy->restartIfRunning();
        if (!self)
            co_return;
        // Set after the wait, so the switch in the row turns only when the restart has succeeded.
        m_excludeHighMultiplier = on;
        emit snackRequested(wasRunning ? u"已更新节点筛选，并重启内置代理生效"_qs : u"已更新节点筛选"_qs);
    };
    QString failurePrefix = u"保存失败："_qs;
    co_await underProxyBusy(std::move(body), std::move(failurePrefix));
}

QCoro::Task<> SettingsTvController::editTvProxyMediaServerLines()
{
    if (m_proxyBusy)
        co_return;
    QPointer<SettingsTvController> self = this;
    QString preview = mediaServerLinesPreview(m_mediaServerLines);
    // The dialog gets the shortened preview and whether there is anything to clear, not the list
    // itself.
    const std::optional<TvProxyLinesAnswer> answer =
        co_await m_services.dialogs->editMediaServerLines(std::move(preview), !m_mediaServerLines.isEmpty());
    if (!self || !answer)
        co_return;
    BuiltInProxyService *proxy = m_services.proxy;
    const TvProxyLinesAnswer a = *answer;
    // Locals, not temporaries: GCC 12 destroys temporaries of a co_await expression twice.
    std::function<QCoro::Task<>()> body = [this, self, proxy, a]() -> QCoro::Task<> {
        const bool wasRunning = proxyRunning();
        // Clearing takes precedence: text that comes with it is ignored.
        if (a.clear) {
            proxy->clearMediaServerLines();
            co_await proxy->restartIfRunning();
            if (!self)
                co_return;
            // Read back from the service, which holds the list; the member is only the copy that
            // the rows are built from.
            m_mediaServerLines = proxy->mediaServerLines();
            emit snackRequested(wasRunning ? u"已清空并重启内置代理"_qs : u"已清空线路"_qs);
            co_return;
        }
        const int added = proxy->addMediaServerLinesFromText(a.text.trimmed());
        // If nothing was recognised, the proxy is not restarted and the copy stays as it was.
        if (added <= 0) {
            emit snackRequested(u"未识别到有效线路"_qs);
            co_return;
        }
        co_await proxy->restartIfRunning();
        if (!self)
            co_return;
        m_mediaServerLines = proxy->mediaServerLines();
        emit snackRequested(u"已添加 "_qs + QString::number(added) +
                            (wasRunning ? u" 条线路，并重启内置代理生效"_qs : u" 条线路（下次启动内置代理生效）"_qs));
    };
    QString failurePrefix = u"保存失败："_qs;
    co_await underProxyBusy(std::move(body), std::move(failurePrefix));
}

QCoro::Task<> SettingsTvController::openBuiltInProxyPanel()
{
    BuiltInProxyService *proxy = m_services.proxy;
    QPointer<SettingsTvController> self = this;
    const auto open = m_services.openPanelPage;
    // Locals, not temporaries: GCC 12 destroys temporaries of a co_await expression twice.
    std::function<QCoro::Task<>()> body = [this, self, proxy, open]() -> QCoro::Task<> {
        // The proxy must be up before its panel can be opened. This start does not touch the saved
        // setting.
        co_await proxy->start();
        if (!self)
            co_return;
        // Read after the start, so the path is the one the service reports now.
        const std::optional<QString> ui = proxy->status().uiPath;
        if (!ui || isBlankText(*ui)) {
            emit snackRequested(u"未内置代理面板资源（metacubexd）"_qs);
            co_return;
        }
        // The flag stays set while the panel page is open.
        QUrl address(panelAddress.toString());
        // Without a function to open the page, the action ends with the proxy started.
        if (open)
            co_await open(std::move(address));
    };
    QString failurePrefix = u"打开代理面板失败："_qs;
    co_await underProxyBusy(std::move(body), std::move(failurePrefix));
}

QCoro::Task<> SettingsTvController::showBuiltInProxyDiagnostics()
{
    if (m_proxyBusy)
        co_return;
    setProxyBusy(true);
    QPointer<SettingsTvController> self = this;
    QString text;
    try {
        text = co_await m_services.proxy->buildDiagnosticsText();
    } catch (...) {
        // A failure becomes the text of the dialog, so the dialog opens in either case.
        text = u"获取诊断信息失败："_qs + failureText();
    }
    if (!self)
        co_return;
    // Cleared before the dialog is shown, so the proxy rows can be used while it is open, unlike
    // with the panel page.
    setProxyBusy(false);
    const auto copyText = m_services.copyText;
    // The closure has its own copies of the text and the copy function, so copying works even
    // after the controller is gone; only the confirmation needs it.
    std::function<void()> copy = [self, copyText, text] {
        if (copyText)
            copyText(text);
        if (self)
            emit self->snackRequested(u"已复制诊断信息"_qs);
    };
    co_await m_services.dialogs->showDiagnostics(text, std::move(copy));
}

// Runs from the file choice to the start under one busy flag, so the other proxy rows stay
// disabled while the user is choosing a file.
QCoro::Task<> SettingsTvController::importMihomoBinary()
{
    BuiltInProxyService *proxy = m_services.proxy;
    SettingsTvDialogs *dialogs = m_services.dialogs;
    AppState *state = m_services.appState;
    QPointer<SettingsTvController> self = this;
    // Locals, not temporaries: GCC 12 destroys temporaries of a co_await expression twice.
    std::function<QCoro::Task<>()> body = [this, self, proxy, dialogs, state]() -> QCoro::Task<> {
        QString title = u"选择 mihomo 可执行文件"_qs;
        const QString path = co_await dialogs->pickFile(std::move(title), false);
        // A blank path means that no file was chosen, which ends the action without a message.
        if (!self || isBlankText(path))
            co_return;
        co_await proxy->installFromFile(path);
        if (!self)
            co_return;
        emit snackRequested(u"mihomo 已导入"_qs);
        // The file is installed in any case, but the proxy is started only if the setting asks for
        // it.
        if (!state->settings().tvBuiltInProxyEnabled)
            co_return;
        // Caught here because the import has already succeeded; passed on, the error would be
        // reported as a failed import.
        try {
            co_await proxy->start();
        } catch (...) {
            const QString failure = shownFailureText(std::current_exception(), FailureLanguage::zh, u"settings");
            if (self)
                emit snackRequested(u"启动失败："_qs + failure);
        }
    };
    QString failurePrefix = u"导入失败："_qs;
    co_await underProxyBusy(std::move(body), std::move(failurePrefix));
}

// ---- TMDB key

QString SettingsTvController::maskApiKeyForDisplay(const QString &key)
{
    const QString k = key.trimmed();
    if (k.isEmpty())
        return {};
    // Four characters from each end would reveal a key of eight completely, so up to that length
    // only dots are shown. A key "abcdefghij" becomes "abcd••••ghij"; the number of dots is fixed
    // and does not tell the length.
    if (k.size() <= 8)
        return u"••••••"_qs;
    return k.left(4) + u"••••"_qs + k.right(4);
}

QCoro::Task<> SettingsTvController::editTmdbApiKey()
{
    QPointer<SettingsTvController> self = this;
    AppState *state = m_services.appState;
    QString current = state->tmdbApiKey().trimmed();
    const std::optional<QString> answer = co_await m_services.dialogs->editTmdbApiKey(std::move(current));
    // A cancelled dialog keeps the stored key, while an empty answer is stored and so removes it.
    if (!answer)
        co_return;
    const QString key = answer->trimmed();
    // Uses only the local state pointer, so the key is saved even if the controller went away
    // during the dialog.
    co_await state->tvSettings().setTmdbApiKey(key);
    if (self)
        emit snackRequested(key.isEmpty() ? u"已清除 TMDB API Key"_qs : u"已保存自定义 TMDB API Key"_qs);
}

// ---- TV background rows

QList<TvBackgroundColorPreset> SettingsTvController::colorPresets()
{
    // The values are 0xAARRGGBB with full alpha. With the top bit set they do not fit a signed
    // 32-bit integer, hence the 64-bit type.
    return {{u"深黑（默认）"_qs, 0xFF0B0B0B}, {u"石墨灰"_qs, 0xFF141414}, {u"深蓝"_qs, 0xFF0B1020},
            {u"深紫"_qs, 0xFF130B20},       {u"墨绿"_qs, 0xFF0B2014},   {u"深红"_qs, 0xFF200B0B}};
}

QString SettingsTvController::colorText(qint64 argb)
{
    // The cast keeps the low 32 bits, so a negative number prints no minus sign: -1 gives
    // #FFFFFFFF. Shorter values are padded, so 0x0B0B0B gives #000B0B0B.
    return u'#' + QString::number(quint32(argb), 16).rightJustified(8, u'0').toUpper();
}

QCoro::Task<> SettingsTvController::chooseTvBackgroundMode(TvBackgroundMode mode)
{
    AppState *state = m_services.appState;
    co_await state->tvSettings().setTvBackgroundMode(mode);
    // The nonce is raised after the mode is stored, and also when this mode was already the
    // current one.
    if (mode == TvBackgroundMode::RandomApi)
        co_await state->tvSettings().bumpTvBackgroundRandomNonce();
}

QCoro::Task<> SettingsTvController::pickTvBackgroundColor()
{
    AppState *state = m_services.appState;
    QList<TvBackgroundColorPreset> presets = colorPresets();
    const std::optional<qint64> color = co_await m_services.dialogs->pickTvBackgroundColor(std::move(presets));
    // Cancelling leaves the stored colour alone. Nothing here reads the controller after the
    // dialog, so no guard is needed.
    if (color)
        co_await state->tvSettings().setTvBackgroundColor(*color);
}

QCoro::Task<> SettingsTvController::editTvBackgroundImage()
{
    AppState *state = m_services.appState;
    QString current = state->settings().tvBackgroundImage;
    const std::optional<QString> image = co_await m_services.dialogs->editTvBackgroundImage(std::move(current));
    if (!image)
        co_return;
    // An emptied field is stored as an empty string, which the subtitle shows as not set.
    QString trimmed = image->trimmed();
    co_await state->tvSettings().setTvBackgroundImage(std::move(trimmed));
}

QCoro::Task<> SettingsTvController::editTvBackgroundRandomApi()
{
    AppState *state = m_services.appState;
    const QString fallback = defaultTvBackgroundRandomApiUrl.toString();
    const QString stored = state->settings().tvBackgroundRandomApiUrl.trimmed();
    // The dialog opens with the address in use: the default one when nothing is stored.
    QString shown = stored.isEmpty() ? fallback : stored;
    const std::optional<QString> url = co_await m_services.dialogs->editTvBackgroundRandomApi(std::move(shown), fallback);
    if (!url)
        co_return;
    const QString chosen = url->trimmed();
    // Emptying the field goes back to the default address, which is stored explicitly and not left
    // blank.
    QString next = chosen.isEmpty() ? fallback : chosen;
    co_await state->tvSettings().setTvBackgroundRandomApiUrl(std::move(next));
    co_await state->tvSettings().bumpTvBackgroundRandomNonce();
}

QCoro::Task<> SettingsTvController::nextTvBackgroundImage() { co_await m_services.appState->tvSettings().bumpTvBackgroundRandomNonce(); }

QString SettingsTvController::tvBackgroundImageSubtitle() const
{
    const QString image = m_services.appState->settings().tvBackgroundImage.trimmed();
    return image.isEmpty() ? u"未设置"_qs : image;
}

QString SettingsTvController::tvBackgroundRandomApiSubtitle() const
{
    const QString url = m_services.appState->settings().tvBackgroundRandomApiUrl.trimmed();
    return url.isEmpty() ? u"未设置"_qs : url;
}

std::optional<double> SettingsTvController::pending(TvBackgroundSlider slider) const
{
    return slider == TvBackgroundSlider::Opacity ? m_pendingOpacity : m_pendingBlur;
}

// A value being dragged takes precedence over the stored one. Both are limited to the slider's
// range, so a stored blur of 45 is shown as 30.
double SettingsTvController::shownValue(TvBackgroundSlider slider) const
{
    const AppSettings &s = m_services.appState->settings();
    if (slider == TvBackgroundSlider::Opacity)
        return std::clamp(m_pendingOpacity.value_or(s.tvBackgroundOpacity), 0.0, 1.0);
    return std::clamp(m_pendingBlur.value_or(s.tvBackgroundBlurSigma), 0.0, 30.0);
}

// Keeps the value in memory only and announces it, so the page follows the drag without a write
// for each step. NaN is refused here because the clamp in shownValue() would let it through.
void SettingsTvController::drag(TvBackgroundSlider slider, double value)
{
    if (std::isnan(value))
        return;
    (slider == TvBackgroundSlider::Opacity ? m_pendingOpacity : m_pendingBlur) = value;
    emit changed();
}

QCoro::Task<> SettingsTvController::release(TvBackgroundSlider slider, double value)
{
    (slider == TvBackgroundSlider::Opacity ? m_pendingOpacity : m_pendingBlur).reset();
    // The pending value is dropped first, so shownValue() reads the stored one again while the
    // write below is under way. A NaN ends the drag without storing anything.
    emit changed();
    if (std::isnan(value))
        co_return;
    AppState *state = m_services.appState;
    if (slider == TvBackgroundSlider::Opacity)
        co_await state->tvSettings().setTvBackgroundOpacity(value);
    else
        co_await state->tvSettings().setTvBackgroundBlurSigma(value);
}

// Compares the stored value, so a drag in progress does not alter the answer. The exact comparison
// works because reset() stores exactly 1.0 or 0.0.
bool SettingsTvController::resetEnabled(TvBackgroundSlider slider) const
{
    const AppSettings &s = m_services.appState->settings();
    return slider == TvBackgroundSlider::Opacity ? s.tvBackgroundOpacity != 1.0 : s.tvBackgroundBlurSigma != 0.0;
}

QCoro::Task<> SettingsTvController::reset(TvBackgroundSlider slider)
{
    // Goes through release() so that a pending drag is dropped along with storing the default.
    co_await release(slider, slider == TvBackgroundSlider::Opacity ? 1.0 : 0.0);
}

} // namespace tavimo
