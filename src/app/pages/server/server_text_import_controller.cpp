/*
 * Turns pasted share text into editable server drafts and saves the chosen ones in sequence.
 * parse() fills m_groups from m_input, the view edits those drafts and reports back through
 * groupEdited(), and importSelected() checks them before it saves one server at a time through the
 * app state. The view learns of new drafts and of the start and end of a run through changed(). A
 * run keeps its tally in m_runTotal, m_successCount and m_results, which resultText() joins into
 * the final report.
 */
#include "app/pages/server/server_text_import_controller.h"

#include "core/trim_text.h"
#include "core/user_failure_text.h"
#include "server_api/services/server_share_text_parser.h"
#include "state/app_state.h"

#include <QPointer>
#include <QUrl>

namespace tavimo {

ServerTextImportController::ServerTextImportController(ServerPageServices services, QObject *parent)
    : QObject(parent), m_services(services)
{
}

ServerTextImportController::~ServerTextImportController()
{
    close();
}

// Two successes out of three give "成功：2/3", a blank line, then one line per server in the order
// they ran.
QString ServerTextImportController::resultText() const
{
    return u"成功：" + QString::number(m_successCount) + u"/" + QString::number(m_runTotal) + u"\n\n" +
           m_results.join(u'\n');
}

bool ServerTextImportController::parse(bool append)
{
    const QList<ServerShareTextGroup> parsed = ServerShareTextParser::parse(m_input);
    if (parsed.isEmpty()) {
        emit snackRequested(QStringLiteral("未解析到服务器地址"));
        return false;
    }
    const std::optional<ServerProfile> active = appState().activeServer();
    // With no active server the account handed to the drafts is an empty string.
    const QString account = active ? trimText(active->username) : QString();
    QList<ImportGroupDraft> drafts;
    for (const ServerShareTextGroup &group : parsed)
        if (!group.lines.isEmpty())
            drafts.append(ImportGroupDraft::fromGroup(group, account));
    // Appending puts new drafts after the existing ones, whose indexes stay the same, and empties
    // the input for the next paste. Replacing leaves the text where it is.
    if (append) {
        m_groups.append(drafts);
        m_input.clear();
    } else {
        m_groups = drafts;
    }
    emit changed();
    return true;
}

void ServerTextImportController::pasteText(const QString &clipboardText)
{
    const QString text = trimText(clipboardText);
    if (text.isEmpty()) {
        emit snackRequested(QStringLiteral("剪贴板没有文本"));
        return;
    }
    m_input = text;
    emit changed();
    emit snackRequested(QStringLiteral("已粘贴"));
}

void ServerTextImportController::clear()
{
    m_input.clear();
    m_groups.clear();
    emit changed();
}

void ServerTextImportController::groupEdited()
{
    // The caller does not say which draft changed, so all of them are checked again.
    for (ImportGroupDraft &group : m_groups)
        group.keepBaseUrlValid();
    emit changed();
}

QCoro::Task<> ServerTextImportController::importSelected()
{
    if (m_importing)
        co_return;
    QList<int> chosen;
    for (int i = 0; i < m_groups.size(); ++i)
        if (m_groups[i].selected)
            chosen.append(i);
    if (chosen.isEmpty()) {
        emit snackRequested(QStringLiteral("请先选择要导入的服务器"));
        co_return;
    }
    // Every chosen group is checked before the first save, so a blank account in the third one
    // also keeps the first two from being saved.
    for (int index : chosen) {
        const ImportGroupDraft &group = m_groups[index];
        if (trimText(group.account).isEmpty()) {
            emit snackRequested(QStringLiteral("请为每个服务器填写账号"));
            co_return;
        }
        if (!group.hasSelectedLine()) {
            emit snackRequested(QStringLiteral("每个服务器至少选择一个线路地址"));
            co_return;
        }
    }

    // Set before changed(), so a view that redraws in response already sees the run as active.
    m_importing = true;
    m_results.clear();
    m_successCount = 0;
    m_progress.clear();
    m_runTotal = int(chosen.size());
    emit changed();
    emit runStarted();

    QPointer<ServerTextImportController> self(this);
    int number = 0;
    for (int index : chosen) {
        ++number;
        ImportGroupDraft &group = m_groups[index];
        // Copied out here, so the result line written after the await does not need the group
        // reference.
        const QString labelText = group.displayName();
        group.baseUrl = group.runBaseUrl();
        const QString baseUrl = group.baseUrl;
        m_progress = u"正在导入 " + QString::number(number) + u"/" + QString::number(m_runTotal) + u"：" + labelText;
        emit progressChanged(m_progress);

        QList<CustomDomain> routes;
        // The base URL is passed on its own, so it is left out of the extra routes: with A, B and
        // C selected and A as base, routes holds B and C.
        for (const ImportGroupDraft::Line &line : group.lines)
            if (line.selected && line.url != baseUrl)
                routes.append(CustomDomain{line.name, line.url});
        const QString remark = trimText(group.remark);
        // Anything but http, including a base URL without a scheme, counts as https.
        const QString scheme = QUrl(baseUrl).scheme().toLower() == u"http" ? QStringLiteral("http")
                                                                             : QStringLiteral("https");
        QString failure;
        try {
            auto adding = appState().serverSessions().addServer(
                std::nullopt, baseUrl, group.iconUrl, group.password, std::nullopt,
                remark.isEmpty() ? std::nullopt : std::optional<QString>(remark), scheme, trimText(group.account),
                MediaServerType::Emby, routes, false);
            const std::optional<QString> id = co_await std::move(adding);
            // The controller can be destroyed while the save is pending; no member may be touched
            // after that.
            if (!self)
                co_return;
            // Judged by this call's own result: the saved entry's recorded failure.
            if (!id)
                failure = appState().error();
            else if (const std::optional<ServerProfile> saved = appState().serverById(*id))
                failure = wordedStoredFailure(trimText(saved->lastErrorMessage.value_or(QString())),
                                              FailureLanguage::zh);
        } catch (...) {
            // An exception becomes this server's failure line, and the loop goes on with the next
            // server.
            failure = shownFailureText(std::current_exception(), FailureLanguage::zh, u"servers");
        }
        if (!self)
            co_return;
        if (failure.isEmpty()) {
            ++m_successCount;
            m_results.append(u"成功 " + labelText);
        } else {
            m_results.append(u"失败 " + labelText + u"：" + failure);
        }
    }
    m_importing = false;
    emit changed();
    emit runFinished();
}

} // namespace tavimo
