/*
 * Checks the passphrase sealing of backups at two levels: the bare PBKDF2 and AES-GCM functions
 * against published vectors, then whole JSON envelopes through encryptJson and decryptJson.
 * Envelopes come from encryptJson itself or from sealWith, which builds one out of the primitives;
 * several tests then change a field and look at the error decryptJson raises. A slot ending in
 * _data fills the table of rows for the slot it is named after, which QTest runs once per row.
 * Coroutines are driven to their end by await, and the last test checks that a long derivation
 * leaves the event loop running.
 */
#include "core/errors.h"
#include "state/backup_crypto.h"

#include "await.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimer>

using namespace tavimo;
using test::await;

namespace {

// fromHex skips characters that are not hex digits instead of failing, so a typo in a vector shows
// only as a mismatch in the comparison.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// An envelope sealed with the primitives directly, so its iteration count can be chosen.
QJsonObject sealWith(int iterations, const QString &passphrase, const QByteArray &plaintext)
{
    // These are the sizes encryptJson uses too: 16 bytes of salt, 12 of nonce and a 32-byte key
    // for AES-256.
    const QByteArray salt = BackupCrypto::randomBytes(16);
    const QByteArray nonce = BackupCrypto::randomBytes(12);
    const QByteArray key = BackupCrypto::pbkdf2Sha256(passphrase.toUtf8(), salt, iterations, 32);
    const auto sealed = BackupCrypto::aesGcmEncrypt(key, nonce, plaintext);
    return QJsonObject{{"kdf", "pbkdf2-hmac-sha256"},
                       {"iterations", iterations},
                       {"salt", QString::fromLatin1(salt.toBase64())},
                       {"cipher", "aes-256-gcm"},
                       {"nonce", QString::fromLatin1(nonce.toBase64())},
                       {"cipherText", QString::fromLatin1(sealed.cipherText.toBase64())},
                       {"mac", QString::fromLatin1(sealed.tag.toBase64())}};
}

// Success returns a marker text rather than an empty string, so a comparison with the expected
// message fails readably when nothing was thrown. The task is moved because a coroutine task
// cannot be copied.
QString failureOf(QCoro::Task<QString> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no failure>");
}

// The first Base64 character holds the top six bits of the first byte, so changing it always
// changes the decoded data while length and alphabet stay valid: "A" to "B" turns a first byte of
// 0x00 into 0x04. The text must not be empty, since out[0] is read unchecked.
QString flipFirstChar(const QString &base64)
{
    QString out = base64;
    out[0] = out[0] == u'A' ? u'B' : u'A';
    return out;
}

} // namespace

class TestBackupCrypto : public QObject
{
    Q_OBJECT
private slots:
    // RFC 7914, section 11.
    void pbkdf2Vectors_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("passwd/salt, 1") << QByteArray("passwd") << QByteArray("salt") << 1
                                        << hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                               "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        QTest::newRow("Password/NaCl, 80000") << QByteArray("Password") << QByteArray("NaCl") << 80000
                                              << hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                                                     "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    }
    void pbkdf2Vectors()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, expected);
        // Asking for 64 bytes needs two 32-byte SHA-256 blocks, so the block counter is covered as
        // well. Comparing hex keeps a mismatch readable.
        QCOMPARE(BackupCrypto::pbkdf2Sha256(password, salt, iterations, 64).toHex(), expected.toHex());
    }

    // The GCM specification's test cases with 256-bit keys (13 to 16).
    void aesGcmVectors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("nonce");
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<QByteArray>("aad");
        QTest::addColumn<QByteArray>("cipherText");
        QTest::addColumn<QByteArray>("tag");
        const QByteArray zeroKey(32, '\0');
        const QByteArray zeroNonce(12, '\0');
        const QByteArray key = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
        const QByteArray nonce = hex("cafebabefacedbaddecaf888");
        const QByteArray plain = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
        const QByteArray cipher = hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                                      "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");
        QTest::newRow("13: empty") << zeroKey << zeroNonce << QByteArray() << QByteArray() << QByteArray()
                                   << hex("530f8afbc74536b9a963b4f1c4cb738b");
        QTest::newRow("14: one zero block") << zeroKey << zeroNonce << QByteArray(16, '\0') << QByteArray()
                                            << hex("cea7403d4d606b6e074ec5d3baf39d18")
                                            << hex("d0d1c8a799996bf0265b98b5d48ab919");
        QTest::newRow("15: four blocks") << key << nonce << plain << QByteArray() << cipher
                                         << hex("b094dac5d93471bdec1a502270e3cc6c");
        // 60 bytes are three whole blocks and 12 bytes of a fourth. GCM encrypts as a stream, so
        // the cipher text is a prefix of the previous row's; only the tag differs, as it also
        // covers the lengths and the additional data.
        QTest::newRow("16: partial block, aad") << key << nonce << plain.left(60)
                                                << hex("feedfacedeadbeeffeedfacedeadbeefabaddad2") << cipher.left(60)
                                                << hex("76fc6ece0f4e1768cddf8853bb2d551b");
    }
    void aesGcmVectors()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, nonce);
        QFETCH(QByteArray, plaintext);
        QFETCH(QByteArray, aad);
        QFETCH(QByteArray, cipherText);
        QFETCH(QByteArray, tag);
        const auto sealed = BackupCrypto::aesGcmEncrypt(key, nonce, plaintext, aad);
        QCOMPARE(sealed.cipherText.toHex(), cipherText.toHex());
        QCOMPARE(sealed.tag.toHex(), tag.toHex());
        // Decryption starts from the vector's own cipher text and tag, not from the output above,
        // so a mistake made alike in both directions cannot cancel out.
        const auto opened = BackupCrypto::aesGcmDecrypt(key, nonce, cipherText, tag, aad);
        QVERIFY(opened.has_value());
        QCOMPARE(opened->toHex(), plaintext.toHex());
        // One extra byte of additional data must make the tag check fail, which is reported as an
        // empty optional.
        QVERIFY(!BackupCrypto::aesGcmDecrypt(key, nonce, cipherText, tag, aad + "x"));
    }

    void sealAndOpen_data()
    {
        QTest::addColumn<QString>("sealPassphrase");
        QTest::addColumn<QString>("openPassphrase");
        QTest::addColumn<QString>("plaintext");
        QTest::newRow("ascii") << "correct horse" << "correct horse" << R"({"mode":"token","data":{}})";
        // Character counts and byte counts differ here: the film clapper is two UTF-16 units but
        // four UTF-8 bytes. This shows whether text is converted as UTF-8 on both ways.
        QTest::newRow("non-ascii text and passphrase") << "密码 🔑" << "密码 🔑" << QStringLiteral("番剧 🎬 naïve");
        // Opens only if the passphrase is trimmed before the key is derived when sealing;
        // otherwise the two spellings would give different keys.
        QTest::newRow("blanks around the passphrase") << "  secret \t" << "secret" << "x";
    }
    void sealAndOpen()
    {
        QFETCH(QString, sealPassphrase);
        QFETCH(QString, openPassphrase);
        QFETCH(QString, plaintext);
        const OrderedJsonObject envelope = await(BackupCrypto::encryptJson(sealPassphrase, plaintext));
        // The order has to be checked before the conversion below, because QJsonObject keeps its
        // keys sorted.
        QCOMPARE(envelope.keys(), (QStringList{"kdf", "iterations", "salt", "cipher", "nonce", "cipherText", "mac"}));
        const QJsonObject e = envelope.toJsonObject();
        QCOMPARE(e.value("kdf").toString(), u"pbkdf2-hmac-sha256");
        QCOMPARE(e.value("iterations").toInt(), 200000);
        QCOMPARE(e.value("cipher").toString(), u"aes-256-gcm");
        // Base64 turns each started group of 3 bytes into 4 characters: 16 bytes give 6 groups, so
        // 24 characters ending in "==", and the 12-byte nonce gives 16 without padding.
        QCOMPARE(e.value("salt").toString().size(), 24);
        QVERIFY(e.value("salt").toString().endsWith(u"=="));
        QCOMPARE(e.value("nonce").toString().size(), 16);
        QCOMPARE(e.value("mac").toString().size(), 24);
        // GCM adds no padding, so the cipher text is exactly as long as the UTF-8 plaintext; the
        // tag travels apart in "mac".
        QCOMPARE(QByteArray::fromBase64(e.value("cipherText").toString().toLatin1()).size(), plaintext.toUtf8().size());
        QCOMPARE(await(BackupCrypto::decryptJson(e, openPassphrase)), plaintext);
    }

    // Equal input must still get a new salt and nonce each time, since using a GCM nonce twice
    // under one key breaks its protection. The 4-byte cipher texts could match by chance only once
    // in about four billion runs.
    void twoSealsShareNothing()
    {
        const QJsonObject a = await(BackupCrypto::encryptJson("p", "same")).toJsonObject();
        const QJsonObject b = await(BackupCrypto::encryptJson("p", "same")).toJsonObject();
        for (const char *key : {"salt", "nonce", "cipherText", "mac"})
            QVERIFY2(a.value(key) != b.value(key), key);
    }

    void wrongPassphraseOrAlteredDataFailAuthentication_data()
    {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("field");
        // An empty field leaves the envelope as it was sealed, so only the passphrase is wrong.
        QTest::newRow("wrong passphrase") << "wrong" << QString();
        QTest::newRow("cipherText changed") << "right" << "cipherText";
        QTest::newRow("mac changed") << "right" << "mac";
        QTest::newRow("nonce changed") << "right" << "nonce";
        QTest::newRow("salt changed") << "right" << "salt";
        // OpenSSL would accept a shortened tag on its own length; a 12-byte mac must not pass.
        QTest::newRow("mac cut to 12 bytes") << "right" << "mac12";
    }
    void wrongPassphraseOrAlteredDataFailAuthentication()
    {
        QFETCH(QString, passphrase);
        QFETCH(QString, field);
        QJsonObject e = await(BackupCrypto::encryptJson("right", "{\"a\":1}")).toJsonObject();
        // "mac12" is a name known to this test, not an envelope key, so it must be handled before
        // the general branch: looking it up would give an empty string, which flipFirstChar cannot
        // take.
        if (field == u"mac12") {
            const QByteArray mac = QByteArray::fromBase64(e.value("mac").toString().toLatin1()).left(12);
            e.insert("mac", QString::fromLatin1(mac.toBase64()));
        } else if (!field.isEmpty()) {
            e.insert(field, flipFirstChar(e.value(field).toString()));
        }
        // A wrong key and altered data look the same to GCM, so every row expects the same
        // exception type.
        QVERIFY_THROWS_EXCEPTION(BackupAuthenticationError, await(BackupCrypto::decryptJson(e, passphrase)));
    }

    // Each row changes at most one field of a good envelope. An empty field name changes nothing,
    // an undefined value removes the field, and other values replace it.
    void envelopeChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("expected");
        const QJsonValue missing(QJsonValue::Undefined);
        QTest::newRow("blank passphrase") << "" << QJsonValue() << "   " << "Empty passphrase";
        QTest::newRow("other kdf") << "kdf" << QJsonValue("scrypt") << "p" << "Unsupported kdf: scrypt";
        QTest::newRow("no kdf") << "kdf" << missing << "p" << "Unsupported kdf: ";
        QTest::newRow("other cipher") << "cipher" << QJsonValue(" aes-128-gcm ") << "p"
                                      << "Unsupported cipher: aes-128-gcm";
        QTest::newRow("9999 iterations") << "iterations" << QJsonValue(9999) << "p" << "Invalid iterations: 9999";
        QTest::newRow("no iterations") << "iterations" << missing << "p" << "Invalid iterations: null";
        QTest::newRow("text iterations") << "iterations" << QJsonValue("many") << "p" << "Invalid iterations: many";
        QTest::newRow("iterations over the cap") << "iterations" << QJsonValue(2000001) << "p"
                                                 << "Invalid iterations: 2000001";
        QTest::newRow("empty mac") << "mac" << QJsonValue("") << "p" << "Invalid encrypted payload";
        QTest::newRow("no salt") << "salt" << missing << "p" << "Invalid encrypted payload";
        // By default QByteArray::fromBase64 drops characters outside the alphabet, which would
        // turn this text into an empty salt without an error. The message expected here calls for
        // a strict decode.
        QTest::newRow("salt not Base64") << "salt" << QJsonValue("@@@@") << "p" << "Invalid Base64 in salt";
        // Valid Base64, but 12 characters with one "=" decode to 8 bytes instead of the 12 a nonce
        // needs.
        QTest::newRow("8-byte nonce") << "nonce" << QJsonValue("AAAAAAAAAAA=") << "p" << "Invalid encrypted payload";
    }
    void envelopeChecks()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(QString, passphrase);
        QFETCH(QString, expected);
        // 10000 is accepted and 9999 refused, so this is the cheapest count that gets past the
        // iteration check.
        QJsonObject e = sealWith(10000, "p", "{}");
        if (!field.isEmpty()) {
            if (value.isUndefined())
                e.remove(field);
            else
                e.insert(field, value);
        }
        QCOMPARE(failureOf(BackupCrypto::decryptJson(e, passphrase)), expected);
    }

    void iterationCountsReadTolerantly_data()
    {
        QTest::addColumn<QJsonValue>("iterations");
        QTest::newRow("integer") << QJsonValue(10000);
        QTest::newRow("text of digits") << QJsonValue(" 10000 ");
        // 9999.5 must round up to 10000. Truncation would give 9999, which is below the minimum
        // and would derive another key as well.
        QTest::newRow("number with a fraction, rounded") << QJsonValue(9999.5);
    }
    void iterationCountsReadTolerantly()
    {
        QFETCH(QJsonValue, iterations);
        QJsonObject e = sealWith(10000, "p", "ok");
        e.insert("iterations", iterations);
        // Blanks around the kdf name, and around the passphrase below, must not matter either.
        e.insert("kdf", " pbkdf2-hmac-sha256 ");
        QCOMPARE(await(BackupCrypto::decryptJson(e, " p ")), u"ok");
    }

    // The timer can tick only while the event loop turns, so a derivation that blocked this thread
    // would leave the count at zero. The highest iteration count makes the work last long enough
    // to see several ticks.
    void derivationLeavesTheLoopLive()
    {
        int ticks = 0;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start();
        const QByteArray key = await(BackupCrypto::deriveKey(BackupCrypto::maxIterations, "p", QByteArray(16, 'x')));
        QCOMPARE(key.size(), 32);
        // Three ticks at 5 ms need only about 15 ms of a live loop, a low bar that leaves room for
        // a busy machine.
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    }
};

QTEST_GUILESS_MAIN(TestBackupCrypto)
#include "tst_backup_crypto.moc"
