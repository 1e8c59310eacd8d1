#pragma once

#include "await.h"
#include "core/errors.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "manual_clock.h"
#include "state/app_state.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace tavimo::test {

// An AppState over a real settings file in a temporary folder, with a manual clock for the
// request limits. Secrets stay in memory: these tests are not about protected storage.
struct StateFixture
{
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    InMemorySecretStore secrets;
    ManualClock clock;
    std::unique_ptr<AppState> state;
    int notifications = 0;

    StateFixture() { open(); }

    QString settingsPath() const { return dir.filePath(QStringLiteral("settings.json")); }

    // A fresh state over the same file, as after a restart.
    void open()
    {
        state.reset();
        // The old store writes what it still holds as it goes, before the new one reads the file.
        store.reset();
        store = std::make_unique<SettingsStore>(settingsPath());
        state = std::make_unique<AppState>(*store, secrets);
        state->setClock(clock);
        QObject::connect(state.get(), &AppState::changed, [this] { ++notifications; });
    }

    void load() { await(state->loadFromStorage()); }

    void save(const QList<ServerProfile> &servers, const std::optional<QString> &active = {})
    {
        await(state->replaceServers(servers, active));
    }
};

template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const AppError &e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace tavimo::test
