#pragma once

#include "app/pages/server/server_page_services.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QObject>

namespace tavimo {

class AppState;

// The edit sheet's rules: name, remark and icon of one saved server, saved through the
// application state; deleting after the view's confirmation.
class EditServerController : public QObject
{
    Q_OBJECT
public:
    EditServerController(ServerPageServices services, ServerProfile profile, QObject *parent = nullptr);
    ~EditServerController() override;

    AppState &appState() const { return *m_services.appState; }
    const ServerProfile &profile() const { return m_profile; }
    bool isOpen() const { return m_open; }
    void close() { m_open = false; }

    const QString &name() const { return m_name; }
    const QString &remark() const { return m_remark; }
    const std::optional<QString> &iconUrl() const { return m_iconUrl; }
    bool fetching() const { return m_fetching; }
    QString iconStatusText() const;
    // "将删除“name”。" with the name as saved.
    QString deleteQuestion() const;

    void setName(const QString &name) { m_name = name; }
    void setRemark(const QString &remark) { m_remark = remark; }
    void clearIcon();
    void applyPickedIcon(const std::optional<QString> &url);
    // The icon argument of a save: none when unchanged, "" when cleared, else the new icon.
    std::optional<QString> iconArgument() const;

    QCoro::Task<> autoFetchIcon();
    QCoro::Task<> save();
    QCoro::Task<> remove();

signals:
    void changed();
    void closeRequested();
    void snackRequested(const QString &text);

private:
    ServerPageServices m_services;
    ServerProfile m_profile;
    bool m_open = true;
    QString m_name;
    QString m_remark;
    std::optional<QString> m_iconUrl;
    bool m_fetching = false;
};

} // namespace tavimo
