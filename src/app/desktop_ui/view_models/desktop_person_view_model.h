#pragma once

#include "server_api/services/media_item.h"
#include "state/server_access.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace tavimo {

class AppState;

// One cast or crew member and their movies and series. Failures of the two requests leave the
// person or the works empty; only a blank id, a missing server or an unexpected failure show
// an error. After dispose a running load still fills the fields but notifies nobody.
class DesktopPersonViewModel : public QObject, public std::enable_shared_from_this<DesktopPersonViewModel>
{
    Q_OBJECT
public:
    static constexpr int worksLimit = 80;

    DesktopPersonViewModel(AppState &appState, QString personId, QString personName,
                           std::optional<ServerProfile> server = {});

    AppState &appState() const { return m_appState; }
    const QString &personId() const { return m_personId; }
    const std::optional<ServerProfile> &server() const { return m_server; }
    const QString &personName() const { return m_personName; }
    const std::optional<MediaItem> &person() const { return m_person; }
    const QList<MediaItem> &works() const { return m_works; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<ServerAccess> &access() const { return m_access; }
    bool disposed() const { return m_disposed; }
    QString displayName() const;

    // Keeps the model alive until it ends; the caller needs a shared owner.
    QCoro::Task<> load(bool forceRefresh = false);
    void dispose();

    // In order, without blank ids and without repeats (the first stays).
    static QList<MediaItem> uniqueById(const QList<MediaItem> &items);

signals:
    void changed();

private:
    void safeNotify();

    AppState &m_appState;
    QString m_personId;
    std::optional<ServerProfile> m_server;
    QString m_personName;
    std::optional<MediaItem> m_person;
    QList<MediaItem> m_works;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<ServerAccess> m_access;
    bool m_disposed = false;
};

} // namespace tavimo
