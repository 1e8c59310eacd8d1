#include "core/secret_store.h"

#include <QCoroTask>
#include "await.h"
#include <QProcess>
#include <QTest>
#include <QUuid>

using namespace tavimo;

class TestSecretStore : public QObject
{
    Q_OBJECT
    QString m_prefix = QUuid::createUuid().toString(QUuid::WithoutBraces);

private slots:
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

    void absentEntries()
    {
        KeychainSecretStore store(QStringLiteral("tavimo-test"));
        QCOMPARE(test::await(store.read(m_prefix + "never-written")), std::nullopt);
        test::await(store.remove(m_prefix + "never-written")); // no throw
    }

    void servicesAreSeparate()
    {
        KeychainSecretStore a(QStringLiteral("tavimo-test-a"));
        KeychainSecretStore b(QStringLiteral("tavimo-test-b"));
        test::await(a.write(m_prefix + "k", QStringLiteral("from a")));
        QCOMPARE(test::await(b.read(m_prefix + "k")), std::nullopt);
        test::await(a.remove(m_prefix + "k"));
    }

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
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secret_store.moc"
