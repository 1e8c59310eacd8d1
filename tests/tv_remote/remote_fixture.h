/*
 * Sets up what one remote-control test needs and takes it down again. The constructor builds the
 * store, the state and the service in the order they depend on each other; start() then binds the
 * server, and only after it do the port and token have values.
 */
#pragma once

#include "app/services/tv_remote/tv_remote_service.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"

#include "await.h"
#include "temp_app_dirs.h"

#include <QTest>
#include <QUuid>

#include <memory>

namespace tavimo::test {

// An application state on a temporary settings file and the real Secret Service (under a
// service name of its own), and a remote service bound for it.
struct RemoteFixture
{
    TempAppDirs dirs;
    // A new name for each fixture keeps its secrets apart from other runs. It must stay declared
    // above secrets, which is initialised from it.
    QString service = u"tavimo-remote-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    KeychainSecretStore secrets{service};
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<AppState> state;
    std::unique_ptr<TvRemoteService> remote;

    RemoteFixture()
    {
        store = std::make_unique<SettingsStore>(dirs.configHome() + u"/settings.json");
        state = std::make_unique<AppState>(*store, secrets);
        await(state->loadFromStorage());
        remote = std::make_unique<TvRemoteService>();
        remote->setSecretStore(&secrets);
        remote->setAddressLister([] { return QStringList{QStringLiteral("192.168.1.20")}; });
    }
    // The service is stopped and destroyed while the state and secrets still exist; its stored
    // token is removed last.
    ~RemoteFixture()
    {
        if (remote)
            await(remote->stop());
        remote.reset();
        await(secrets.remove(QString(TvRemoteService::tokenKey)));
    }

    quint16 start()
    {
        await(remote->start(*state));
        return quint16(remote->port().value_or(0));
    }
    // Takes everything after the first equals sign: "token=abc" gives "abc".
    QString token() const { return remote->firstRemoteUrl().value_or(QUrl()).query().section(u'=', 1); }
};

inline void requireSecretService()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
             "needs a D-Bus session with an unlocked Secret Service (scripts/test starts one)");
}

} // namespace tavimo::test
