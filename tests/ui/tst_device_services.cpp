/*
 * Checks what the device services answer when there is nothing to report: initialising twice
 * works, optional values come back empty and an icon change returns false. The queries return
 * awaitable tasks, and await fetches their results.
 */
#include "ui/device/app_icon_service.h"
#include "ui/device/device_type.h"
#include "ui/device/high_refresh_rate.h"

#include "await.h"

#include <QTest>

using namespace tavimo;
using tavimo::test::await;

class TestDeviceServices : public QObject
{
    Q_OBJECT
private slots:
    void initTwiceIsHarmless()
    {
        // Holds only while nothing in this process has called init, so a test that calls it must
        // come after this one.
        QVERIFY(!DeviceType::isInitialized());
        await(DeviceType::init());
        await(DeviceType::init());
        QVERIFY(DeviceType::isInitialized());
        QVERIFY(!DeviceType::isTv());
    }

    // Every query answers "not available" without waiting for the event loop.
    void queriesCompleteAtOnceWithNothing()
    {
        auto battery = DeviceType::batteryLevel();
        // Readiness is asked before await, which takes the task over by move.
        QVERIFY(battery.isReady());
        QCOMPARE(await(std::move(battery)), std::nullopt);

        auto abi = DeviceType::primaryAbi();
        QVERIFY(abi.isReady());
        QCOMPARE(await(std::move(abi)), std::nullopt);
        QCOMPARE(await(DeviceType::nativeLibraryDir()), std::nullopt);

        auto refresh = HighRefreshRate::apply();
        QVERIFY(refresh.isReady());
        await(HighRefreshRate::apply(true));
    }

    void iconIsNeverChanged_data()
    {
        QTest::addColumn<QString>("iconId");
        QTest::newRow("empty") << QString();
        QTest::newRow("named") << QStringLiteral("candy");
    }
    void iconIsNeverChanged()
    {
        QFETCH(QString, iconId);
        QCOMPARE(await(AppIconService::setIconId(iconId)), false);
    }
};

QTEST_GUILESS_MAIN(TestDeviceServices)
#include "tst_device_services.moc"
