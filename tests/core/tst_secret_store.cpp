/*
 * Exercises the keychain-backed store against a live Secret Service, then the search that runs
 * ahead of it and the reader that combines the two. Coroutine results are awaited one at a time,
 * so each step sees the effect of the one before. The prefetch tests first put entries in the
 * keyring, then start a search, wait for it to end and check which names it can still answer for.
 */
#include "core/secret_store.h"

#include "core/keyring_prefetch.h"
#include "core/secret_read_ahead.h"

#include <QCoroTask>
#include "await.h"
#include <QFutureWatcher>
#include <QProcess>
#include <qt6keychain/keychain.h>
#include <QTest>
#include <QUuid>

using namespace tavimo;

// Entries outlive the process, so names or service names carry m_prefix, a UUID made once per test
// object. A test that stops at a failed check leaves its entries behind, and the prefix keeps
// later runs from meeting them.
class TestSecretStore : public QObject
{
    Q_OBJECT
    QString m_prefix = QUuid::createUuid().toString(QUuid::WithoutBraces);

private slots:
    // A failure here makes Qt Test skip the test functions, so a missing bus gives one clear
    // message.
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "needs a D-Bus session with an unlocked Secret Service (scripts/test starts one)");
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("ascii token") << "0123456789abcdef0123456789abcdef";
        QTest::newRow("non-ascii and blanks") << QStringLiteral(" 密码 pass word ");
        QTest::newRow("long") << QString(4096, u'z');
    }
    // The second write goes to the same name and has to replace the first value; after the removal
    // the name reads as absent. The row's tag is part of the name, so rows do not share an entry.
    void roundTrip()
    {
        QFETCH(QString, secret);
        KeychainSecretStore store(QStringLiteral("tavimo-test"));
        const QString name = m_prefix + QTest::currentDataTag();
        test::await(store.write(name, secret));
        QCOMPARE(test::await(store.read(name)), std::optional<QString>(secret));
        test::await(store.write(name, QStringLiteral("replaced")));
        QCOMPARE(test::await(store.read(name)), std::optional<QString>(QStringLiteral("replaced")));
        test::await(store.remove(name));
        QCOMPARE(test::await(store.read(name)), std::nullopt);
    }

    // A missing entry is an ordinary answer: reading it gives nullopt and removing it completes.
    void absentEntries()
    {
        KeychainSecretStore store(QStringLiteral("tavimo-test"));
        QCOMPARE(test::await(store.read(m_prefix + "never-written")), std::nullopt);
        test::await(store.remove(m_prefix + "never-written")); // no throw
    }

    // Both stores use the same entry name, so only the service name can keep them apart.
    void servicesAreSeparate()
    {
        KeychainSecretStore a(QStringLiteral("tavimo-test-a"));
        KeychainSecretStore b(QStringLiteral("tavimo-test-b"));
        test::await(a.write(m_prefix + "k", QStringLiteral("from a")));
        QCOMPARE(test::await(b.read(m_prefix + "k")), std::nullopt);
        test::await(a.remove(m_prefix + "k"));
    }

    // The bus address is changed only in the environment of a child process, which leaves this
    // process connected to the real bus for the other tests. The child has to exit with code 1 and
    // print one of two error texts.
    void clearErrorWithoutSecretService()
    {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavimo-bus");
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(SECRET_STORE_PROBE));
        QVERIFY(probe.waitForFinished(60000));
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        QCOMPARE(probe.exitCode(), 1);
        QVERIFY2(out.startsWith(u"error: Secure credential storage is unavailable") ||
                     out.startsWith(u"error: No secure credential storage"),
                 qPrintable(out));
    }

    // The search before the toolkit: what it finds is read without asking the keyring again;
    // anything it cannot vouch for reads through the store as before.
    void prefetchServesWhatItFoundAndPassesTheRestOn()
    {
        const QString service = u"tavimo-test-prefetch-" + m_prefix;
        KeychainSecretStore keyring(service);
        test::await(keyring.write(u"token"_qs, u"t-1"_qs));
        test::await(keyring.write(u"key"_qs, u" 密钥 "_qs));
        // The explicit length of 5 is needed because the data starts with a zero byte, where a
        // plain C string would end.
        writeBinary(service, u"binary"_qs, QByteArray("\x00\x01raw", 5));

        KeyringPrefetch prefetch(service, [] { return true; });
        waitFor(prefetch.finished());
        // Written after the search: the store's value, not the search's, is the newer one.
        CountingStore counting(keyring);
        SecretReadAhead secrets(counting, &prefetch);
        // This goes through secrets, not keyring, so that the reader learns that the value found
        // for this name is out of date.
        test::await(secrets.write(u"key"_qs, u"newer"_qs));

        QCOMPARE(test::await(secrets.read(u"token"_qs)), std::optional<QString>(u"t-1"_qs));
        // The list is still empty, which shows that the token came from the search.
        QCOMPARE(counting.reads, QStringList());
        // From here the list grows with each read that reaches the store: key because it was
        // rewritten, nothing for absent, then binary, then token on its second read.
        QCOMPARE(test::await(secrets.read(u"key"_qs)), std::optional<QString>(u"newer"_qs));
        QCOMPARE(test::await(secrets.read(u"absent"_qs)), std::nullopt);
        // Stored as bytes by the keychain library: its own reading decides what text they are.
        QVERIFY(test::await(secrets.read(u"binary"_qs)).has_value());
        // Found once: a second read asks the keyring.
        QCOMPARE(test::await(secrets.read(u"token"_qs)), std::optional<QString>(u"t-1"_qs));
        // Absent from the whole service when it was searched: not asked either.
        QCOMPARE(counting.reads, (QStringList{u"key"_qs, u"binary"_qs, u"token"_qs}));
        for (const QString &name : {u"token"_qs, u"key"_qs, u"binary"_qs})
            test::await(keyring.remove(name));
    }

    // The entry exists, so an unknown answer can only come from the callback returning false. The
    // finished future has to complete even then, or the wait would time out.
    void prefetchNotWantedSearchesNothing()
    {
        const QString service = u"tavimo-test-prefetch-off-" + m_prefix;
        KeychainSecretStore keyring(service);
        test::await(keyring.write(u"token"_qs, u"t-2"_qs));
        KeyringPrefetch prefetch(service, [] { return false; });
        waitFor(prefetch.finished());
        QVERIFY(!prefetch.take(u"token"_qs).known);
        test::await(keyring.remove(u"token"_qs));
    }

    // A name written or removed while the search still runs never takes the search's older answer.
    void prefetchForgetsNamesChangedWhileItRuns()
    {
        const QString service = u"tavimo-test-prefetch-race-" + m_prefix;
        KeychainSecretStore keyring(service);
        test::await(keyring.write(u"token"_qs, u"old"_qs));
        KeyringPrefetch prefetch(service, [] { return true; });
        // Called before the wait, with the search possibly still running; the name has to stay
        // unknown although the entry is in the keyring.
        prefetch.forget(u"token"_qs);
        waitFor(prefetch.finished());
        QVERIFY(!prefetch.take(u"token"_qs).known);
        test::await(keyring.remove(u"token"_qs));
    }

private:
    // Forwards to another store and records the names read, so a test can tell a read that reached
    // the keyring from one answered earlier. Writes and removals pass through unrecorded. The
    // wrapped store is held by reference and must outlive this object.
    class CountingStore final : public SecretStore
    {
    public:
        explicit CountingStore(SecretStore &store) : m_store(store) {}
        QStringList reads;
        QCoro::Task<std::optional<QString>> read(QString name) override
        {
            // Recorded before forwarding, so a read that fails is listed too.
            reads << name;
            auto reading = m_store.read(name);
            co_return co_await std::move(reading);
        }
        QCoro::Task<> write(QString name, QString secret) override
        {
            auto writing = m_store.write(name, secret);
            co_await std::move(writing);
        }
        QCoro::Task<> remove(QString name) override
        {
            auto removing = m_store.remove(name);
            co_await std::move(removing);
        }

    private:
        SecretStore &m_store;
    };

    // Polls the future while running the event loop, for up to 30 seconds; blocking on it instead
    // would stop any work that needs this thread's events.
    static void waitFor(QFuture<void> future)
    {
        QFutureWatcher<void> watcher;
        watcher.setFuture(future);
        QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 30000);
    }

    // Uses the keychain library directly because the store's write takes only text.
    static void writeBinary(const QString &service, const QString &name, const QByteArray &data)
    {
        QKeychain::WritePasswordJob job(service);
        // The job lives on the stack, so it must not delete itself when it finishes.
        job.setAutoDelete(false);
        job.setKey(name);
        job.setBinaryData(data);
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        QCOMPARE(job.error(), QKeychain::NoError);
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secret_store.moc"
