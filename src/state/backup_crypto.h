#pragma once

#include "core/errors.h"
#include "core/ordered_json_object.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>

namespace tavimo {

// A tag that does not match: a wrong passphrase and altered data look the same.
class BackupAuthenticationError : public AppError
{
public:
    BackupAuthenticationError();
};

// Seals the payload of an encrypted backup into its envelope and opens it again: PBKDF2 with
// HMAC-SHA-256 for the key, AES-256-GCM for the data, both from OpenSSL. Keeps no state; every
// call derives its key anew and wipes it before returning.
class BackupCrypto
{
public:
    static constexpr int writtenIterations = 200000;
    static constexpr int minIterations = 10000;
    // A document may ask for more, but then key derivation would hold the machine for minutes.
    static constexpr int maxIterations = 2000000;
    static constexpr int saltLength = 16;
    static constexpr int nonceLength = 12;
    static constexpr int tagLength = 16;
    static constexpr int keyLength = 32;

    // The envelope {"kdf", "iterations", "salt", "cipher", "nonce", "cipherText", "mac"} in this order.
    static QCoro::Task<OrderedJsonObject> encryptJson(QString passphrase, QString plaintext);
    static QCoro::Task<QString> decryptJson(QJsonObject envelope, QString passphrase);

    // Runs on a worker thread so that the interface loop stays live during long derivations.
    static QCoro::Task<QByteArray> deriveKey(int iterations, QString passphrase, QByteArray salt);

    // The primitives, synchronous.
    static QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);
    struct Sealed
    {
        QByteArray cipherText;
        QByteArray tag;
    };
    static Sealed aesGcmEncrypt(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext,
                                const QByteArray &aad = {});
    // None when the tag does not match.
    static std::optional<QByteArray> aesGcmDecrypt(const QByteArray &key, const QByteArray &nonce,
                                                   const QByteArray &cipherText, const QByteArray &tag,
                                                   const QByteArray &aad = {});
    static QByteArray randomBytes(int count);
};

} // namespace tavimo
