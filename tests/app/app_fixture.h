#pragma once

#include "await.h"
#include "demo_media_server.h"
#include "temp_app_dirs.h"

#include "core/app_config.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"
#include "state/server_profile.h"

#include <memory>

namespace tavimo::test {

// A loaded AppState over a settings file in a temporary folder.
struct StateFixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};

    StateFixture() { await(state.loadFromStorage()); }

    static AppConfig config() { return AppConfig::fromValues(u"tavimo", u"", u""); }
};

inline ActiveServerInfo server(QString id, MediaServerType type, QString baseUrl = u"https://media.example"_qs,
                               QString token = u"tok"_qs, QString userId = u"user"_qs)
{
    return ActiveServerInfo{id, type, u"Server "_qs + id, baseUrl, token, userId};
}

// The demo server saved as an Emby server, signed in with a fresh token.
inline ServerProfile demoServerProfile(DemoMediaServer &server, QString name = {})
{
    ServerProfile p;
    p.id = server.serverId();
    p.serverType = MediaServerType::Emby;
    p.name = name.isEmpty() ? server.serverName() : name;
    p.baseUrl = server.baseUrl().toString(QUrl::StripTrailingSlash);
    p.token = server.issueToken();
    p.userId = server.userId();
    p.username = server.username();
    return p;
}

} // namespace tavimo::test
