#include "core/allocator_pools.h"
#include "player/mpv_library.h"
#include "player/mpv_reaper.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

using namespace tavimo;

namespace {

constexpr int busyThreads = 8;
// Below the allocator's threshold for blocks of their own mappings: these stay in the pools.
constexpr std::size_t blockBytes = 16 * 1024;
constexpr int gatheredMb = 96;
constexpr std::size_t gatheredBytes = std::size_t(gatheredMb) * 1024 * 1024;
// The player's read-ahead.
constexpr int cacheMb = 64;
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

    // What a destroyed player held stays for the next one; what gathered in the pools beyond it
    // goes back in steps where the allocator can return part of its free memory.
    void destroyedPlayerLeavesTheFreedMemory_data()
    {
        QTest::addColumn<bool>("nextPlayer");
        QTest::addColumn<bool>("gathered");
        QTest::addColumn<int>("keepWarmMs");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("returned");
        const int warm = int(MpvReaper::keepWarmFor.count());
        // The next episode or version reuses the pages at once: they stay while it plays.
        QTest::newRow("another player made at once") << true << false << warm << 0 << false;
        // A play started again seconds later finds them warm, without faulting them in again and
        // without the pools' walk stalling the interface thread meanwhile.
        QTest::newRow("no player for 5 s") << false << false << warm << 5000 << false;
        // Pieces older players left that no later one fitted back into: more than the last player
        // held, they are not kept for it.
        QTest::newRow("more free than the player held") << true << true << warm << 0 << false;
        // Only after the warm time without any player does all of it go back (shortened).
        QTest::newRow("no player for the warm time") << false << true << shortWarmMs << 3 * shortWarmMs << true;
    }

    void destroyedPlayerLeavesTheFreedMemory()
    {
        QFETCH(bool, nextPlayer);
        QFETCH(bool, gathered);
        QFETCH(int, keepWarmMs);
        QFETCH(int, waitMs);
        QFETCH(bool, returned);
        MpvReaper::setKeepWarmFor(std::chrono::milliseconds(keepWarmMs));
        const auto restore = qScopeGuard([] { MpvReaper::setKeepWarmFor(MpvReaper::keepWarmFor); });
        returnAll();
        mpv_handle *player = newPlayer();
        QVERIFY(player);
        QVERIFY(fillCache(player));

        std::vector<void *> kept;
        if (gathered)
            std::thread([&kept] {
                std::vector<void *> blocks;
                for (std::size_t i = 0; i < gatheredBytes / blockBytes; ++i) {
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
        const auto release = qScopeGuard([&] {
            for (void *block : kept)
                std::free(block);
            if (next) {
                MpvReaper::destroyLater(next);
                MpvReaper::waitForAll();
            }
        });
        MpvReaper::waitForAll();
        // Half of a part tells its return apart; libmpv's own start and end move a few MB.
        auto wentBackMb = [&] { return held - residentMb(); };
        const auto state = [&] { return qPrintable(QStringLiteral("%1 MB held, %2 MB after").arg(held).arg(residentMb())); };
        // Where the allocator returns in steps, it keeps what it is not told to return, and the
        // pages go within a few times its pace. The C library's gives back the top of a pool at
        // every free on its own, so that what stays there depends on what lies above it.
        const bool steps = AllocatorPools::returnsInSteps();
        const int stepsMs = steps ? 25000 : 0;
        if (returned) {
            // After the trim of what gathered, where there is one.
            QTRY_VERIFY_WITH_TIMEOUT(MpvReaper::returnCount() > returnsBefore, waitMs + stepsMs);
            QTRY_VERIFY2_WITH_TIMEOUT(wentBackMb() >= (cacheMb + gatheredMb) / 2.0, state(), stepsMs);
        } else if (gathered && steps) {
            QTRY_VERIFY2_WITH_TIMEOUT(wentBackMb() >= gatheredMb / 2.0, state(), stepsMs);
            QVERIFY2(AllocatorPools::keptFreeBytes() >= cacheMb / 2 * 1024 * 1024, state());
        } else {
            QTest::qWait(waitMs);
            if (steps)
                QVERIFY2(wentBackMb() < cacheMb / 2.0, state());
        }
        QCOMPARE(MpvReaper::returnCount() > returnsBefore, returned);
    }

private:
    // A handle made as the player layer makes one.
    static mpv_handle *newPlayer()
    {
        const MpvLibrary &mpv = MpvLibrary::instance();
        mpv_handle *player = mpv.create();
        if (!player)
            return nullptr;
        for (const auto &[name, value] : {std::pair{"vo", "null"}, {"ao", "null"}, {"pause", "yes"}, {"cache", "yes"},
                                          {"demuxer-max-bytes", "64MiB"}, {"demuxer-max-back-bytes", "0"},
                                          {"demuxer-readahead-secs", "3600"}})
            mpv.set_option_string(player, name, value);
        if (mpv.initialize(player) < 0)
            return nullptr;
        MpvReaper::playerCreated();
        return player;
    }
    // Plays a generated stream, paused, until the player's read-ahead holds its cache's worth of
    // packets, as a network stream's does: the bulk of what a player frees. Small frames, so that
    // its packets stay below the size the C library maps on its own, as a compressed stream's do.
    static bool fillCache(mpv_handle *player)
    {
        const MpvLibrary &mpv = MpvLibrary::instance();
        const char *load[] = {"loadfile", "av://lavfi:testsrc2=s=160x120:r=25", nullptr};
        if (mpv.command(player, load) < 0)
            return false;
        return QTest::qWaitFor(
            [&] {
                char *state = mpv.get_property_string(player, "demuxer-cache-state");
                const qint64 filled = state ? QJsonDocument::fromJson(state).object().value(u"fw-bytes").toInteger() : 0;
                if (state)
                    mpv.free(state);
                return filled >= cacheMb * 1024 * 1024 * 9 / 10;
            },
            30000);
    }
    // Starts every row from pools without free memory kept.
    static void returnAll()
    {
        MpvReaper::waitForTrim();
        AllocatorPools::returnFreeMemory();
        for (int i = 0; i < 120 && AllocatorPools::continueReturn(); ++i)
            QThread::msleep(250);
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
