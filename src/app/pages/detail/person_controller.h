#pragma once

#include "app/pages/detail/detail_page_services.h"
#include "server_api/services/media_item.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace tavimo {

class AppState;

struct PersonPageArgs
{
    QString personId; // blanks around it are ignored
    std::optional<ServerProfile> server;
    QString personName; // the title until the details arrive
    bool isTv = false;
};

// One person and the movies and series they take part in, newest first. Nothing cancels an
// earlier load: whichever load finishes last decides what is shown.
class PersonController : public QObject
{
    Q_OBJECT
public:
    static constexpr int worksLimit = 60;

    PersonController(PersonPageArgs args, AppState &appState, DetailPageServices services = {},
                     QObject *parent = nullptr);

    const PersonPageArgs &args() const { return m_args; }
    std::optional<ServerAccess> access() const;
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<MediaItem> &person() const { return m_person; }
    const QList<MediaItem> &works() const { return m_works; }

    QString title() const;
    QString photoUrl() const;
    QString posterUrl(const MediaItem &work) const;
    // The year under a work's name: that of a parsable date, else the first four characters.
    static QString workYear(const MediaItem &work);

    // The page shown again with new arguments; loads again only for another person or server.
    // Returns whether a load was started.
    bool updateArgs(PersonPageArgs args);

    QCoro::Task<> load();
    QCoro::Task<> openWork(MediaItem work);

signals:
    void changed();

private:
    PersonPageArgs m_args;
    AppState &m_appState;
    DetailPageServices m_services;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<MediaItem> m_person;
    QList<MediaItem> m_works;
};

} // namespace tavimo
