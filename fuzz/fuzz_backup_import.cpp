// A backup file chosen by the user, imported into a fresh state over a real settings file.
// The first byte picks the form: 0 the whole file as it is; 1 the "data" object of a plain
// backup; 2 the payload of an encrypted backup, sealed here with a known passphrase so that the
// decrypted text is what the fuzzer wrote.
#include "core/errors.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"
#include "state/backup_crypto.h"
#include "state/backup_server_secret_mode.h"

#include "await.h"
#include "fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

const QString passphrase = QStringLiteral("fuzz passphrase");

// Key derivation is the slow part: one salt and one key for the whole run.
QString sealed(const QByteArray &plaintext)
{
    using tavimo::BackupCrypto;
    static const QByteArray salt(BackupCrypto::saltLength, 's');
    static const QByteArray key =
        BackupCrypto::pbkdf2Sha256(passphrase.toUtf8(), salt, BackupCrypto::minIterations, BackupCrypto::keyLength);
    const QByteArray nonce(BackupCrypto::nonceLength, 'n');
    const BackupCrypto::Sealed s = BackupCrypto::aesGcmEncrypt(key, nonce, plaintext);
    const QJsonObject envelope{{u"kdf"_qs, u"pbkdf2-hmac-sha256"_qs},
                               {u"iterations"_qs, BackupCrypto::minIterations},
                               {u"salt"_qs, QString::fromLatin1(salt.toBase64())},
                               {u"cipher"_qs, u"aes-256-gcm"_qs},
                               {u"nonce"_qs, QString::fromLatin1(nonce.toBase64())},
                               {u"cipherText"_qs, QString::fromLatin1(s.cipherText.toBase64())},
                               {u"mac"_qs, QString::fromLatin1(s.tag.toBase64())}};
    const QJsonObject document{{u"type"_qs, u"tavimo_backup"_qs}, {u"version"_qs, 2}, {u"crypto"_qs, envelope}};
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tavimo::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavimo;
    if (size == 0)
        return 0;
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    QString text;
    switch (data[0] % 3) {
    case 0:
        text = QString::fromUtf8(rest);
        break;
    case 1:
        text = u"{\"type\":\"tavimo_backup\",\"version\":1,\"data\":" + QString::fromUtf8(rest) + u'}';
        break;
    default: {
        // Restoring by password logs in to every listed server: no traffic leaves this machine.
        const QJsonObject payload = QJsonDocument::fromJson(rest).object();
        if (backupServerSecretModeFromId(payload.value(u"mode").toString()) == BackupServerSecretMode::Password)
            return 0;
        text = sealed(rest);
    }
    }

    // In memory where there is a tmpfs: an import rewrites the settings file once per key.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tavimo-fuzz-XXXXXX")
                                                                         : QDir::tempPath() + u"/tavimo-fuzz-XXXXXX");
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    QFile::remove(path);
    SettingsStore store(path);
    InMemorySecretStore secrets;
    AppState state(store, secrets);
    try {
        test::await(state.loadFromStorage(), 10000);
        (void)test::await(state.backup().importBackupJson(text, passphrase), 10000);
        // What was imported exports again.
        (void)state.backup().exportBackupMap();
    } catch (const AppError &) {
    } catch (const SecretStoreError &) {
    }
    return 0;
}
