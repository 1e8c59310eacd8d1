#include "core/allocator_pools.h"
#include "player/mpv_library.h"
#include "player/mpv_reaper.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace tavimo;

namespace {

constexpr int busyThreads = 8;
// Below the allocator's threshold for blocks of their own mappings: these stay in the pools.
constexpr std::size_t blockBytes = 16 * 1024;
constexpr std::size_t freedBytes = 96 * 1024 * 1024;
// Every so many blocks one stays, so the freed ones lie between live ones as a player's do and
// the pools cannot hand them back by shrinking at their ends.
constexpr std::size_t keepEvery = 64;
// The time without players the reserve is kept, shortened where the test waits for its end.
constexpr int shortWarmMs = 1500;

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024.0;
    return 0;
}

int poolCount()
{
    return AllocatorPools::usage().pools;
}

} // namespace

// Built without the sanitizers, whose allocator would stand in for the one under test.
class TestAllocatorPools : public QObject
{
    Q_OBJECT
private slots:
    // Threads that allocate at the same time, as a player's demuxer, decoders and outputs do,
    // share the few pools the start-up step allows instead of each getting one of its own.
    void busyThreadsShareTheFewPools()
    {
        std::barrier allHolding(busyThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < busyThreads; ++i)
            threads.emplace_back([&allHolding] {
                void *block = std::malloc(blockBytes);
                std::memset(block, 1, blockBytes);
                allHolding.arrive_and_wait();
                std::free(block);
            });
        for (std::thread &t : threads)
            t.join();
        QVERIFY2(poolCount() <= AllocatorPools::limit, qPrintable(QString::number(poolCount())));
    }

    void destroyedPlayerLeavesTheFreedMemory_data()
    {
        QTest::addColumn<bool>("nextPlayer");
        QTest::addColumn<int>("keepWarmMs");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("returned");
        const int warm = int(MpvReaper::keepWarmFor.count());
        // The next episode or version reuses the pages at once: they stay while it plays.
        QTest::newRow("another player made at once") << true << warm << 0 << false;
        // A play started again seconds later finds them warm, without faulting them in again and
        // without the pools' walk stalling the interface thread meanwhile.
        QTest::newRow("no player for 5 s") << false << warm << 5000 << false;
        // Only after the warm time without any player do they go back to the system (shortened).
        QTest::newRow("no player for the warm time") << false << shortWarmMs << 3 * shortWarmMs << true;
    }

    void destroyedPlayerLeavesTheFreedMemory()
    {
        QFETCH(bool, nextPlayer);
        QFETCH(int, keepWarmMs);
        QFETCH(int, waitMs);
        QFETCH(bool, returned);
        MpvReaper::setKeepWarmFor(std::chrono::milliseconds(keepWarmMs));
        const auto restore = qScopeGuard([] { MpvReaper::setKeepWarmFor(MpvReaper::keepWarmFor); });
        // Every row starts from pools without a reserve.
        AllocatorPools::returnFreeMemory();
        mpv_handle *player = newPlayer();
        QVERIFY(player);

        std::vector<void *> kept;
        std::thread([&kept] {
            std::vector<void *> blocks;
            for (std::size_t i = 0; i < freedBytes / blockBytes; ++i) {
                void *block = std::malloc(blockBytes);
                std::memset(block, 1, blockBytes);
                (i % keepEvery == keepEvery - 1 ? kept : blocks).push_back(block);
            }
            for (void *block : blocks)
                std::free(block);
        }).join();
        const double held = residentMb();
        const std::uint64_t returnsBefore = MpvReaper::returnCount();

        MpvReaper::destroyLater(player);
        mpv_handle *next = nextPlayer ? newPlayer() : nullptr;
        MpvReaper::waitForAll();
        // Half of what was freed tells the two apart; libmpv's own start and end move a few MB.
        auto wentBack = [&] { return held - residentMb() >= freedBytes / 2.0 / (1024 * 1024); };
        if (returned) {
            QTRY_VERIFY_WITH_TIMEOUT(MpvReaper::returnCount() > returnsBefore, waitMs);
            // Returned in steps, the pages go within a few times the allocator's pace.
            QTRY_VERIFY2_WITH_TIMEOUT(wentBack(), qPrintable(QStringLiteral("%1 MB held, %2 MB after").arg(held).arg(residentMb())),
                                      AllocatorPools::returnsInSteps() ? 20000 : 0);
        } else {
            QTest::qWait(waitMs);
            QVERIFY2(!wentBack(), qPrintable(QStringLiteral("%1 MB held, %2 MB after").arg(held).arg(residentMb())));
        }
        QCOMPARE(MpvReaper::returnCount() > returnsBefore, returned);
        for (void *block : kept)
            std::free(block);
        if (next) {
            MpvReaper::destroyLater(next);
            MpvReaper::waitForAll();
        }
    }

private:
    // A handle made as the player layer makes one.
    static mpv_handle *newPlayer()
    {
        const MpvLibrary &mpv = MpvLibrary::instance();
        mpv_handle *player = mpv.create();
        if (!player || mpv.initialize(player) < 0)
            return nullptr;
        MpvReaper::playerCreated();
        return player;
    }
};

int main(int argc, char **argv)
{
    // As the application starts.
    AllocatorPools::limitForProcess();
    QCoreApplication app(argc, argv);
    TestAllocatorPools test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_allocator_pools.moc"
