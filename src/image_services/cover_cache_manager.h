#pragma once

#include "core/coalescing_file_writer.h"
#include "core/worker_lane.h"
#include "server_api/network/http_client.h"
#include "server_api/network/http_thread.h"
#include "image_services/shared_result.h"

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QMultiHash>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QUrl>

#include <array>
#include <chrono>
#include <coroutine>
#include <map>
#include <memory>
#include <optional>

namespace tavimo {

class Clock;

// The one disk cache of remote pictures (posters, backdrops, covers, server icons). Every
// download counts as fresh for 30 days whatever the server's caching headers say; at most 10
// downloads run at once and further ones queue in order (leaving the queue when nobody wants
// them any more); the least recently used entries go beyond 8000 (or beyond the byte total)
// and entries unused for 30 days are dropped. A stored
// body that does not decode as a picture is dropped when it fails, so the next display fetches
// it again instead of failing for the rest of its 30 days.
//
// Picture URLs of media servers carry the user's token in their query. The cache key, the
// index and the file names are made from the URL without its credential parameters, so no
// token is written to disk; the full URL is used only for the download itself.
//
// The disk work (pictures written and removed, the index rewritten) runs on worker threads in
// order, never on the interface thread; the index is written at most every 400 ms, and before
// the application quits. Pictures are written and decoded on worker lanes, which share no lock
// with the interface thread, and decoded pictures come back in memory the workers free.
class CoverCacheManager : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        QString cacheKey = QStringLiteral("tavimo_cover_cache_v1");
        // The JSON index file and the directory of the pictures.
        QString indexPath;
        QString storeDirectory;
        int maxNrOfCacheObjects = 8000;
        // A body larger than this is refused while it downloads; the stored pictures together
        // stay under the total, the least recently used going first.
        qint64 maxImageBytes = 32LL * 1024 * 1024;
        qint64 maxTotalBytes = 1024LL * 1024 * 1024;
        std::chrono::seconds stalePeriod = std::chrono::hours(24 * 30);
        int concurrentFetches = 10;
        // How long a fresh download is served without asking again.
        std::chrono::seconds validity = std::chrono::hours(24 * 30);
        Clock *clock = nullptr; // the system clock when null
    };

    // Index and pictures under the platform's cache location.
    static Config defaultConfig();
    static CoverCacheManager &instance();
    // What every cover request carries: the product's user agent.
    static HttpHeaders coverRequestHeaders();
    // Flushes the shared cache when it was made (and makes none).
    static void flushShared();

    explicit CoverCacheManager(Config config, QObject *parent = nullptr);
    ~CoverCacheManager() override;

    const Config &config() const { return m_config; }

    // The URL as a cache key: credential query parameters (api_key, token, access_token and
    // their kin) removed, the rest unchanged.
    static QString cacheKeyFor(const QUrl &url);
    static bool isCredentialParameter(QStringView name);

    // The local file of the picture: served from disk while valid, else downloaded with exactly
    // the given headers. A failed download fails and stores nothing; so does a picture the
    // store cannot take (a full disk), which loadImage() still gives.
    QCoro::Task<QString> getSingleFile(QUrl url, HttpHeaders headers = {});
    // Whoever still wants a picture holds the shared pointer this watches. A load given a want
    // gives up (fails with a StateError) once the wants of all who asked for it are gone, when
    // it reaches the front of the download queue or before it decodes: a tile handed on to
    // another item drops its want, so the covers passed over in a fast scroll do not hold up
    // the ones in view. A load asked without a want is always wanted.
    using Want = std::weak_ptr<const void>;
    // The decoded picture, through a small in-memory cache in front of the disk; a download the
    // disk cannot take is decoded from memory and not stored. With a fill
    // size the picture comes cropped to that size's proportions and scaled to it (a poster for
    // one card), which holds far less memory than the full picture. Decoding and scaling run
    // off the GUI thread; callers asking for the same picture and size share one decode.
    QCoro::Task<QImage> loadImage(QUrl url, HttpHeaders headers = {}, QSize fill = {},
                                  std::optional<Want> want = std::nullopt);
    // The picture when it is already in memory.
    std::optional<QImage> memoryImage(const QUrl &url, QSize fill = {}) const;
    // What the decoded pictures in memory hold now, and at most, in kilobytes.
    qint64 memoryKb() const { return m_memory.totalCost(); }
    qint64 memoryLimitKb() const { return m_memory.maxCost(); }

    // The sum of the stored lengths of all entries.
    qint64 totalSizeBytes();
    // Removes every entry, file and in-memory picture; the cache stays usable.
    void emptyCache();

    int entryCount();
    bool contains(const QUrl &url);
    int runningFetches() const { return m_running; }
    int queuedFetches() const { return int(m_slotWaiters.size()); }
    // Writes a pending index change and every queued picture write or removal, and waits.
    void flush();

private:
    struct Entry
    {
        QString key;
        QString fileName;
        qint64 validTillMs = 0;
        qint64 touchedMs = 0;
        qint64 length = 0;
        QString eTag;
        // Its place in m_byUse.
        std::multimap<qint64, QString>::iterator use;
    };
    struct SlotAwaiter;
    // Who waits for a download or a decode: wanted while any of its wants or of the demands it
    // serves stands.
    struct Demand
    {
        bool always = false;
        QList<Want> wants;
        QList<std::shared_ptr<Demand>> serves;
        void add(const std::optional<Want> &want);
        bool live() const;
    };
    // A picture fetched: its file in the store, or its body when the store could not take it
    // (a full disk), so that it is still shown.
    struct Fetched
    {
        QString path;
        QByteArray unstored;
    };
    template<typename T>
    struct Pending
    {
        std::shared_ptr<SharedResult<T>> result;
        std::shared_ptr<Demand> demand;
    };
    // The index as the writer's thread knows it, and the changes it has not applied yet (a key
    // with no entry is a removal, an empty key empties it): a change costs the interface thread
    // one append, never a copy of every entry.
    struct IndexMirror
    {
        QMutex mutex;
        QList<std::pair<QString, std::optional<Entry>>> changes;
        QHash<QString, Entry> entries; // the writer's thread only
    };

    void ensureOpen();
    void scheduleIndexWrite();
    CoalescingFileWriter::Producer indexSnapshot() const;
    // Passes the entry's state now (or its removal) to the index writer.
    void recordIndexChange(const QString &key);
    void insertEntry(Entry entry);
    void touch(Entry &entry);
    void removeEntry(QString key);
    // Queued behind the picture writes, so a picture stored again afterwards is never removed.
    void removeFiles(QStringList paths);
    void submitRemovals();
    void enforceLimits(const QString &keep = {});
    qint64 nowMs() const;
    QString filePath(const Entry &entry) const;
    QCoro::Task<Fetched> fetchFile(QUrl url, HttpHeaders headers, std::shared_ptr<Demand> from);
    QCoro::Task<Fetched> download(QUrl url, HttpHeaders headers, QString key, std::shared_ptr<Demand> demand);
    QCoro::Task<QImage> decode(QUrl url, HttpHeaders headers, QString key, QString memoryKey, QSize fill,
                               std::shared_ptr<Demand> demand);
    // Every decoded size of the picture.
    void dropMemory(const QString &key);
    // False when the demand was gone as the slot came free: the slot is not taken.
    QCoro::Task<bool> acquireSlot(std::shared_ptr<Demand> demand);
    void releaseSlot();

    Config m_config;
    // Downloads run on a thread of their own: a grid that scrolls in a row of new covers would
    // otherwise set up every request and take every reply's signals on the interface thread.
    std::unique_ptr<HttpThread> m_client;
    bool m_open = false;
    QHash<QString, Entry> m_entries;
    // The keys by the time of their last use, oldest first, and the sum of the entries' lengths:
    // eviction takes from the front without sorting.
    std::multimap<qint64, QString> m_byUse;
    qint64 m_totalBytes = 0;
    QHash<QString, Pending<Fetched>> m_inFlight;
    QHash<QString, Pending<QImage>> m_decoding;
    QCache<QString, QImage> m_memory;
    // The sized pictures in memory of each entry.
    QMultiHash<QString, QString> m_sizedMemoryKeys;
    int m_running = 0;
    QList<SlotAwaiter *> m_slotWaiters;
    // One thread, so the picture writes and removals happen in the order they were asked for.
    WorkerLane m_disk;
    // Pictures decoded and scaled, on the lane with the fewest waiting; waited for when the
    // cache goes.
    std::array<WorkerLane, 2> m_decoders;
    QStringList m_pendingRemovals;
    std::shared_ptr<IndexMirror> m_index = std::make_shared<IndexMirror>();
    CoalescingFileWriter m_indexWriter;
    bool m_indexWriteFailed = false;
    // Logged once until a picture is stored again.
    bool m_pictureWriteFailed = false;
};

} // namespace tavimo
