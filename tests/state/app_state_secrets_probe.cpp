// Loads an AppState over the settings file named on the command line with the real keyring
// and prints what it saw, so a test can run it against a session bus that is not there.
#include "core/errors.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"

#include "await.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    using namespace tavimo;
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    SettingsStore store(QString::fromLocal8Bit(argv[1]));
    KeychainSecretStore keychain(QStringLiteral("tavimo-test-probe"));
    AppState state(store, keychain);
    QTextStream out(stdout);
    test::await(state.loadFromStorage());
    out << "tmdb=" << state.tmdbApiKey() << '\n';
    try {
        test::await(state.tvSettings().setTmdbApiKey(QStringLiteral("replacement")));
        out << "set=ok\n";
    } catch (const AppError &) {
        out << "set=failed\n";
    }
    out << "after=" << state.tmdbApiKey() << '\n';
    out << "error=" << (state.error().isEmpty() ? "none" : "set") << '\n';
    return 0;
}
