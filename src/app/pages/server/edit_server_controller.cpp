/*
 * Keeps an editable name, remark and icon beside the profile it was given, and passes them to the
 * application state when saved. Until then edits stay in this object, and the profile remains the
 * reference for detecting an icon change. Fetching, saving and removing are coroutines that check,
 * after waiting, that the controller still exists and is open before they touch members or emit
 * signals.
 */
#include "app/pages/server/edit_server_controller.h"

#include "core/trim_text.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"
#include "image_services/website_metadata_service.h"

#include <QPointer>
#include <QUrl>

namespace tavimo {

// The edit copies read m_profile, not the moved-from parameter. This relies on m_profile being
// declared before them, since members are initialized in declaration order.
EditServerController::EditServerController(ServerPageServices services, ServerProfile profile, QObject *parent)
    : QObject(parent), m_services(services), m_profile(std::move(profile)), m_name(m_profile.name),
      m_remark(m_profile.remark.value_or(QString())), m_iconUrl(m_profile.iconUrl)
{
}

EditServerController::~EditServerController()
{
    close();
}

QString EditServerController::iconStatusText() const
{
    return trimText(m_iconUrl.value_or(QString())).isEmpty() ? QStringLiteral("未设置") : QStringLiteral("已设置");
}

QString EditServerController::deleteQuestion() const
{
    return u"将删除“" + m_profile.name + u"”。";
}

void EditServerController::clearIcon()
{
    m_iconUrl.reset();
    emit changed();
}

// No value leaves the icon as it is, while a blank string clears it.
void EditServerController::applyPickedIcon(const std::optional<QString> &url)
{
    if (!url || !m_open)
        return;
    const QString trimmed = trimText(*url);
    m_iconUrl = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    emit changed();
}

// With no saved icon, clearing compares none with none and sends no change; with "a" saved,
// clearing yields "".
std::optional<QString> EditServerController::iconArgument() const
{
    if (m_iconUrl == m_profile.iconUrl)
        return std::nullopt;
    return m_iconUrl.value_or(QString());
}

QCoro::Task<> EditServerController::autoFetchIcon()
{
    // An empty or malformed base URL ends here silently, as does a second call during a running
    // fetch.
    const QUrl url(trimText(m_profile.baseUrl), QUrl::StrictMode);
    if (!url.isValid() || m_fetching)
        co_return;
    m_fetching = true;
    emit changed();
    QPointer<EditServerController> self(this);
    WebsiteMetadata meta;
    QString failure;
    try {
        auto fetching = WebsiteMetadataService::instance().fetch(url);
        meta = co_await std::move(fetching);
    } catch (...) {
        failure = shownFailureText(std::current_exception(), FailureLanguage::zh, u"servers");
    }
    // The pointer is tested first because m_open is itself read through this object.
    if (!self || !m_open)
        co_return;
    if (failure.isEmpty()) {
        // A site that names no icon leaves the current one in place.
        const QString icon = trimText(meta.iconUrl.value_or(QString()));
        if (!icon.isEmpty())
            m_iconUrl = icon;
    } else {
        emit snackRequested(u"自动获取失败：" + failure);
    }
    // Reset before the signal, so listeners reading fetching() see the idle state.
    m_fetching = false;
    emit changed();
}

QCoro::Task<> EditServerController::save()
{
    // If the update throws, closeRequested is not emitted and the edits stay in this object.
    QPointer<EditServerController> self(this);
    auto saving = appState().serverEditor().updateServerMeta(m_profile.id, std::nullopt, m_name, m_remark, iconArgument());
    co_await std::move(saving);
    if (self && m_open)
        emit closeRequested();
}

QCoro::Task<> EditServerController::remove()
{
    QPointer<EditServerController> self(this);
    auto removing = appState().serverSessions().removeServer(m_profile.id);
    co_await std::move(removing);
    if (self && m_open)
        emit closeRequested();
}

} // namespace tavimo
