// Tries one secret write and prints the outcome; used to see the error without a Secret Service.
#include "core/secret_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include "await.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    tavimo::KeychainSecretStore store(QStringLiteral("tavimo-probe"));
    try {
        tavimo::test::await(store.write(QStringLiteral("probe"), QStringLiteral("value")));
        fputs("ok\n", stdout);
        return 0;
    } catch (const tavimo::SecretStoreError &e) {
        fprintf(stdout, "error: %s\n", e.what());
        return 1;
    }
}
