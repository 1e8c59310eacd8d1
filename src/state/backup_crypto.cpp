/*
 * Turns a passphrase and a text into a JSON envelope that names its own parameters, and turns such
 * an envelope back into the text. Both directions let deriveKey run the slow key derivation on the
 * global thread pool, then call the AES-GCM primitive with the key once the coroutine resumes.
 * OpenSSL is reached through the function table that crypto() fills at its first call, the one
 * piece of state shared here; crypto() throws AppError when the library is missing. Malformed
 * input ends in FormatError, a payload that fails authentication in BackupAuthenticationError.
 */
#include "state/backup_crypto.h"

#include "core/trim_text.h"
#include "state/backup_value_reader.h"

#include <QCoroFuture>
#include <QFuture>
#include <QLibrary>
#include <QPromise>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QThreadPool>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace tavimo {

namespace {

constexpr QStringView kdfName = u"pbkdf2-hmac-sha256";
constexpr QStringView cipherName = u"aes-256-gcm";

QString base64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

QByteArray decodeBase64(const QString &text, QStringView field)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Qt accepts Base64 without its padding, so the length test refuses it here: "QQ==" decodes to
    // one byte, while "QQ" fails because 2 is not a multiple of 4.
    if (!result || text.size() % 4 != 0)
        throw FormatError(u"Invalid Base64 in " + field);
    return *result;
}

// libcrypto is opened at the first use instead of with the program: backups are rare, and mapping
// and relocating the library (about 21,000 relocations) is paid by every start-up otherwise.
struct LibCrypto
{
    // Each member bears the name of the OpenSSL function it points to, hence the leading :: to
    // reach the declaration in the header. decltype does not evaluate its operand, so the types
    // follow the headers without making the program link against libcrypto.
    decltype(&::OPENSSL_cleanse) OPENSSL_cleanse = nullptr;
    decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free = nullptr;
    decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl = nullptr;
    decltype(&::PKCS5_PBKDF2_HMAC) PKCS5_PBKDF2_HMAC = nullptr;
    decltype(&::EVP_sha256) EVP_sha256 = nullptr;
    decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm = nullptr;
    decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex = nullptr;
    decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate = nullptr;
    decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex = nullptr;
    decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex = nullptr;
    decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate = nullptr;
    decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex = nullptr;
    decltype(&::RAND_bytes) RAND_bytes = nullptr;
};

const LibCrypto &crypto()
{
    // Initialising a function-local static is thread-safe, so the interface thread and a pool
    // thread may both come here first. The outcome is kept either way: after a failed load, later
    // calls throw again without another attempt.
    static const std::optional<LibCrypto> loaded = []() -> std::optional<LibCrypto> {
#if defined(Q_OS_WIN)
        QLibrary library(QStringLiteral("libcrypto-3-x64"));
#else
        // On Linux the version number asks for libcrypto.so.3, the name that goes with the OpenSSL
        // 3 interface, not for the unversioned name that is usually installed with development
        // files only.
        QLibrary library(QStringLiteral("crypto"), 3);
#endif
        // The QLibrary object goes away when the lambda returns, but its destructor does not
        // unload the library, so the resolved pointers stay valid.
        if (!library.load())
            return std::nullopt;
        LibCrypto lib;
        bool all = true;
        const auto resolve = [&](auto &function, const char *name) {
            // decltype(function) is a reference to the pointer member; the cast needs the plain
            // pointer type, hence remove_reference_t.
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
            all = all && function;
        };
        // A function added to LibCrypto needs its own line here. Without one its pointer stays
        // null and the flag does not notice, since it covers resolved names only.
        resolve(lib.OPENSSL_cleanse, "OPENSSL_cleanse");
        resolve(lib.EVP_CIPHER_CTX_new, "EVP_CIPHER_CTX_new");
        resolve(lib.EVP_CIPHER_CTX_free, "EVP_CIPHER_CTX_free");
        resolve(lib.EVP_CIPHER_CTX_ctrl, "EVP_CIPHER_CTX_ctrl");
        resolve(lib.PKCS5_PBKDF2_HMAC, "PKCS5_PBKDF2_HMAC");
        resolve(lib.EVP_sha256, "EVP_sha256");
        resolve(lib.EVP_aes_256_gcm, "EVP_aes_256_gcm");
        resolve(lib.EVP_EncryptInit_ex, "EVP_EncryptInit_ex");
        resolve(lib.EVP_EncryptUpdate, "EVP_EncryptUpdate");
        resolve(lib.EVP_EncryptFinal_ex, "EVP_EncryptFinal_ex");
        resolve(lib.EVP_DecryptInit_ex, "EVP_DecryptInit_ex");
        resolve(lib.EVP_DecryptUpdate, "EVP_DecryptUpdate");
        resolve(lib.EVP_DecryptFinal_ex, "EVP_DecryptFinal_ex");
        resolve(lib.RAND_bytes, "RAND_bytes");
        // One missing function rejects the whole table, so callers need no null check of their
        // own.
        return all ? std::optional<LibCrypto>(lib) : std::nullopt;
    }();
    if (!loaded)
        throw AppError(QStringLiteral("OpenSSL: libcrypto could not be loaded"));
    return *loaded;
}

// Uses OPENSSL_cleanse because a compiler may drop a plain memset on memory that is about to be
// freed. data() detaches a shared array, so the caller should hold the only reference; otherwise a
// fresh copy is overwritten. Empty arrays skip the call and do not load libcrypto.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        crypto().OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&::EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    // The deleter is the pointer from the loaded table. unique_ptr does not call it for a null
    // context, so the check below can simply throw.
    CipherContext ctx(crypto().EVP_CIPHER_CTX_new(), crypto().EVP_CIPHER_CTX_free);
    if (!ctx)
        throw AppError(QStringLiteral("OpenSSL: cannot create a cipher context"));
    return ctx;
}

// Overload resolution picks by constness: inputs go through constData() and keep sharing their
// buffer, outputs through data(), which detaches before OpenSSL writes into them.
const unsigned char *bytes(const QByteArray &a) { return reinterpret_cast<const unsigned char *>(a.constData()); }
unsigned char *bytes(QByteArray &a) { return reinterpret_cast<unsigned char *>(a.data()); }

} // namespace

BackupAuthenticationError::BackupAuthenticationError()
    : AppError(QStringLiteral("Backup authentication failed: the message authentication code is wrong "
                              "(wrong passphrase or altered data)"))
{
}

QByteArray BackupCrypto::pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    // May start uninitialised, since a successful derivation fills all of the requested length and
    // a failed one throws.
    QByteArray out(length, Qt::Uninitialized);
    if (crypto().PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytes(salt), int(salt.size()), iterations,
                          crypto().EVP_sha256(), length, bytes(out))
        != 1)
        throw AppError(QStringLiteral("OpenSSL: key derivation failed"));
    return out;
}

// The key must hold keyLength bytes, because OpenSSL reads that many through the bare pointer. A
// nonce must not be used twice with the same key, or GCM loses its protection; encryptJson draws a
// new salt and nonce for each call.
BackupCrypto::Sealed BackupCrypto::aesGcmEncrypt(const QByteArray &key, const QByteArray &nonce,
                                                 const QByteArray &plaintext, const QByteArray &aad)
{
    CipherContext ctx = newContext();
    Sealed sealed;
    sealed.cipherText.resize(plaintext.size());
    sealed.tag.resize(tagLength);
    int len = 0;
    // Three steps in this order: choose the cipher, set the nonce length, then hand over key and
    // nonce, which OpenSSL reads using the length set before.
    bool ok = crypto().EVP_EncryptInit_ex(ctx.get(), crypto().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && crypto().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1
        && crypto().EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1;
    // A null output pointer marks the input as additional authenticated data: it enters the tag
    // but produces no cipher text.
    if (ok && !aad.isEmpty())
        ok = crypto().EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) == 1;
    if (ok && !plaintext.isEmpty())
        ok = crypto().EVP_EncryptUpdate(ctx.get(), bytes(sealed.cipherText), &len, bytes(plaintext), int(plaintext.size())) == 1;
    // GCM output is as long as its input, so the final call writes nothing at the end pointer it
    // is given. The tag can be fetched only after that call.
    ok = ok && crypto().EVP_EncryptFinal_ex(ctx.get(), bytes(sealed.cipherText) + plaintext.size(), &len) == 1
        && crypto().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagLength, sealed.tag.data()) == 1;
    if (!ok)
        throw AppError(QStringLiteral("OpenSSL: encryption failed"));
    return sealed;
}

// None also stands for an OpenSSL call that failed along the way, not just for a wrong tag; only a
// context that cannot be created throws.
std::optional<QByteArray> BackupCrypto::aesGcmDecrypt(const QByteArray &key, const QByteArray &nonce,
                                                      const QByteArray &cipherText, const QByteArray &tag,
                                                      const QByteArray &aad)
{
    // OpenSSL would check a shortened tag on its shorter length; only the full tag counts.
    if (tag.size() != tagLength)
        return std::nullopt;
    CipherContext ctx = newContext();
    QByteArray plain(cipherText.size(), Qt::Uninitialized);
    int len = 0;
    bool ok = crypto().EVP_DecryptInit_ex(ctx.get(), crypto().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && crypto().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1
        && crypto().EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1;
    if (ok && !aad.isEmpty())
        ok = crypto().EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) == 1;
    if (ok && !cipherText.isEmpty())
        ok = crypto().EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipherText), int(cipherText.size())) == 1;
    // The control call takes a non-const pointer, so it gets a copy of the tag.
    QByteArray expected = tag;
    // The tag has to be set before the final call, which does the comparison.
    ok = ok && crypto().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagLength, expected.data()) == 1
        && crypto().EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + cipherText.size(), &len) == 1;
    if (!ok) {
        // The update call has already written decrypted bytes, but they are not authenticated, so
        // they are wiped and never handed out.
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

QByteArray BackupCrypto::randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (crypto().RAND_bytes(bytes(out), count) != 1)
        throw AppError(QStringLiteral("OpenSSL: no secure random bytes available"));
    return out;
}

// The parameters are taken by value because a coroutine can outlive the caller's arguments.
QCoro::Task<QByteArray> BackupCrypto::deriveKey(int iterations, QString passphrase, QByteArray salt)
{
    // QPromise can only be moved; the shared pointer makes the lambda copyable, as a std::function
    // requires.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, iterations, password = passphrase.toUtf8(), salt]() mutable {
        try {
            promise->addResult(pbkdf2Sha256(password, salt, iterations, keyLength));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        wipe(password);
        promise->finish();
    });
    co_return co_await future;
}

QCoro::Task<OrderedJsonObject> BackupCrypto::encryptJson(QString passphrase, QString plaintext)
{
    // decryptJson applies the same trimText. Changing only one side would derive different keys
    // from the same passphrase.
    const QString secret = trimText(passphrase);
    if (secret.isEmpty())
        throw FormatError(QStringLiteral("Empty passphrase"));
    const QByteArray salt = randomBytes(saltLength);
    const QByteArray nonce = randomBytes(nonceLength);
    QByteArray key = co_await deriveKey(writtenIterations, secret, salt);
    // The guard wipes the key when encryption throws as well.
    const auto cleanup = qScopeGuard([&key] { wipe(key); });
    // No additional data is passed, and decryptJson passes none either; both sides must agree or
    // the tag will not match.
    const Sealed sealed = aesGcmEncrypt(key, nonce, plaintext.toUtf8());

    OrderedJsonObject envelope;
    envelope.insert(QStringLiteral("kdf"), kdfName.toString());
    // Stored so that decryptJson uses the count the document was written with. writtenIterations
    // can change without shutting out existing backups, as long as their count stays within
    // minIterations and maxIterations.
    envelope.insert(QStringLiteral("iterations"), writtenIterations);
    envelope.insert(QStringLiteral("salt"), base64(salt));
    envelope.insert(QStringLiteral("cipher"), cipherName.toString());
    envelope.insert(QStringLiteral("nonce"), base64(nonce));
    envelope.insert(QStringLiteral("cipherText"), base64(sealed.cipherText));
    envelope.insert(QStringLiteral("mac"), base64(sealed.tag));
    co_return envelope;
}

QCoro::Task<QString> BackupCrypto::decryptJson(QJsonObject envelope, QString passphrase)
{
    const QString secret = trimText(passphrase);
    if (secret.isEmpty())
        throw FormatError(QStringLiteral("Empty passphrase"));
    const QString kdf = trimText(BackupValueReader::text(envelope.value(u"kdf")));
    if (kdf != kdfName)
        throw FormatError(u"Unsupported kdf: " + kdf);
    const QString cipher = trimText(BackupValueReader::text(envelope.value(u"cipher")));
    if (cipher != cipherName)
        throw FormatError(u"Unsupported cipher: " + cipher);
    const QJsonValue iterationsValue = envelope.value(u"iterations");
    const std::optional<qint64> iterations = BackupValueReader::optionalInt(iterationsValue);
    // Both limits are inclusive: 10000 passes, 9999 does not. The upper one also makes the cast to
    // int below lossless. All checks come before the derivation, so a malformed document fails
    // without that cost.
    if (!iterations || *iterations < minIterations || *iterations > maxIterations)
        throw FormatError(u"Invalid iterations: "
                          + (iterationsValue.isUndefined() ? QStringLiteral("null")
                                                           : BackupValueReader::text(iterationsValue)));
    const QString saltText = trimText(BackupValueReader::text(envelope.value(u"salt")));
    const QString nonceText = trimText(BackupValueReader::text(envelope.value(u"nonce")));
    const QString cipherText = trimText(BackupValueReader::text(envelope.value(u"cipherText")));
    const QString macText = trimText(BackupValueReader::text(envelope.value(u"mac")));
    if (saltText.isEmpty() || nonceText.isEmpty() || cipherText.isEmpty() || macText.isEmpty())
        throw FormatError(QStringLiteral("Invalid encrypted payload"));
    const QByteArray salt = decodeBase64(saltText, u"salt");
    const QByteArray nonce = decodeBase64(nonceText, u"nonce");
    const QByteArray data = decodeBase64(cipherText, u"cipherText");
    const QByteArray mac = decodeBase64(macText, u"mac");
    if (nonce.size() != nonceLength)
        throw FormatError(QStringLiteral("Invalid encrypted payload"));

    QByteArray key = co_await deriveKey(int(*iterations), secret, salt);
    std::optional<QByteArray> plain = aesGcmDecrypt(key, nonce, data, mac);
    // Wiped before the result is looked at, so the key is gone on the authentication failure path
    // too.
    wipe(key);
    if (!plain)
        throw BackupAuthenticationError();
    // Set up only after the check above, because dereferencing an empty optional is undefined.
    const auto cleanup = qScopeGuard([&plain] { wipe(*plain); });
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily, on assignment to a QString. With auto here, hasError() would be
    // asked before anything was decoded. Stateless makes a sequence cut off at the end an error
    // instead of keeping it for a next call.
    QString text = decoder.decode(*plain);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("Invalid UTF-8 in the decrypted payload"));
    co_return text;
}

} // namespace tavimo
