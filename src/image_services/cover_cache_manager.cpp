#include "image_services/cover_cache_manager.h"

#include "core/app_diagnostics_logger.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/stored_file_set_aside.h"
#include "image_services/handed_picture.h"
#include "image_services/lane_job.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QUrlQuery>

#include <algorithm>
#include <charconv>

namespace tavimo {

namespace {

constexpr std::chrono::milliseconds indexWriteDelay(400);
// Decoded pictures kept in memory, in kilobytes. Grid tiles take theirs at tile size (about
// 130 KB a poster), so this holds several screens of them.
constexpr int memoryBudgetKb = 64 * 1024;

// Query parameters that carry a credential; compared case-insensitively.
constexpr QLatin1StringView credentialParameters[] = {
    QLatin1StringView("api_key"),     QLatin1StringView("apikey"),       QLatin1StringView("token"),
    QLatin1StringView("access_token"), QLatin1StringView("x-emby-token"), QLatin1StringView("x-plex-token"),
    QLatin1StringView("x-mediabrowser-token"),
};

QString extensionFor(const QUrl &url, const QByteArray &contentType)
{
    const QString mime = QString::fromLatin1(contentType).section(u';', 0, 0).trimmed().toLower();
    if (!mime.isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(mime);
        if (type.isValid() && !type.preferredSuffix().isEmpty())
            return type.preferredSuffix();
    }
    const QString suffix = QFileInfo(url.path()).suffix().toLower();
    if (!suffix.isEmpty() && suffix.size() <= 5 && std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
            return c.isLetterOrNumber();
        }))
        return suffix;
    return QStringLiteral("img");
}

// A JSON string: quotes, backslashes and control characters escaped, the rest as UTF-8.
void appendJsonValue(QByteArray &out, const QString &text)
{
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            // Rare in an index of addresses and hashes: the whole string the slow way.
            out.chop(1);
            out += QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
            return;
        }
        if (u == u'"' || u == u'\\') {
            out += '\\';
            out += char(u);
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 0xf];
        } else {
            out += char(u);
        }
    }
    out += '"';
}

void appendJsonValue(QByteArray &out, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end - digits);
}

QString memoryKeyFor(const QString &key, QSize fill)
{
    return fill.isEmpty() ? key : key + u'#' + QString::number(fill.width()) + u'x' + QString::number(fill.height());
}

// The centred part of a picture of the size that has the proportions of the fill.
QRect fillCrop(QSize source, QSize fill)
{
    const double s = std::max(double(fill.width()) / source.width(), double(fill.height()) / source.height());
    const QSizeF shown(fill.width() / s, fill.height() / s);
    const QRect crop = QRectF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2,
                              shown.width(), shown.height())
                           .toRect();
    return crop.intersected(QRect(QPoint(), source));
}

// Runs on a pool thread. The reader crops and scales while decoding where the format allows it
// (JPEG), so a large picture is never held whole.
QImage decodePicture(QImageReader &reader, QSize fill)
{
    if (fill.isEmpty())
        return reader.read();
    const QSize source = reader.size();
    if (source.isEmpty()) {
        const QImage whole = reader.read();
        if (whole.isNull())
            return whole;
        return whole.copy(fillCrop(whole.size(), fill)).scaled(fill, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    reader.setClipRect(fillCrop(source, fill));
    reader.setScaledSize(fill);
    return reader.read();
}

QImage decodePicture(const QString &path, QByteArray unstored, QSize fill)
{
    if (!path.isEmpty()) {
        QImageReader reader(path);
        return decodePicture(reader, fill);
    }
    QBuffer buffer(&unstored);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decodePicture(reader, fill);
}

} // namespace

CoverCacheManager::Config CoverCacheManager::defaultConfig()
{
    Config config;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    config.indexPath = base + u'/' + config.cacheKey + u".json";
    config.storeDirectory = base + u'/' + config.cacheKey;
    return config;
}

HttpHeaders CoverCacheManager::coverRequestHeaders()
{
    return {{"User-Agent", TavimoHttpClientFactory::userAgent().toUtf8()}};
}

namespace {
CoverCacheManager *sharedCoverCache = nullptr;
} // namespace

CoverCacheManager &CoverCacheManager::instance()
{
    static CoverCacheManager *manager = sharedCoverCache = new CoverCacheManager(defaultConfig());
    return *manager;
}

void CoverCacheManager::flushShared()
{
    if (sharedCoverCache)
        sharedCoverCache->flush();
}

CoverCacheManager::CoverCacheManager(Config config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_memory(memoryBudgetKb),
      m_indexWriter(m_config.indexPath, [this] { return indexSnapshot(); }, indexWriteDelay)
{
    // A picture at tile size decodes in a few milliseconds: two threads keep up with a grid
    // scrolled fast, and each thread keeps a heap of its own.
    // Pictures are fetched with the library's defaults, not the shared configuration: no
    // product proxy choice or time limits, certificates always verified.
    TavimoHttpClientConfig plain;
    plain.userAgent.clear();
    plain.allowBadCertificates = false;
    m_client = std::make_unique<HttpThread>(plain, QStringLiteral("CoverFetch"));
    // The index stays pending after a failed write (the writer tries again); the pictures it
    // names stay on disk meanwhile.
    connect(&m_indexWriter, &CoalescingFileWriter::written, this, [this](quint64, bool ok, const QString &reason) {
        if (ok && m_indexWriteFailed)
            AppDiagnosticsLogger::instance().info(u"cover_cache", u"Cover cache index written after a failed write");
        else if (!ok && !m_indexWriteFailed)
            AppDiagnosticsLogger::instance().error(u"cover_cache", u"Cover cache index write failed", reason,
                                                   {{u"path"_qs, m_config.indexPath}});
        m_indexWriteFailed = !ok;
    });
    // The shared instance is never destroyed, so what is pending goes to disk as the event loop ends.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &CoverCacheManager::flush);
}

CoverCacheManager::~CoverCacheManager()
{
    flush();
}

bool CoverCacheManager::isCredentialParameter(QStringView name)
{
    return std::any_of(std::begin(credentialParameters), std::end(credentialParameters),
                       [&](QLatin1StringView p) { return name.compare(p, Qt::CaseInsensitive) == 0; });
}

QString CoverCacheManager::cacheKeyFor(const QUrl &url)
{
    QUrl clean = url;
    if (url.hasQuery()) {
        QUrlQuery query(url);
        const auto items = query.queryItems(QUrl::FullyEncoded);
        QUrlQuery kept;
        for (const auto &[name, value] : items)
            if (!isCredentialParameter(QUrl::fromPercentEncoding(name.toUtf8())))
                kept.addQueryItem(name, value);
        clean.setQuery(kept.isEmpty() ? QString() : kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
        if (kept.isEmpty())
            clean.setQuery(QString());
    }
    return clean.toString(QUrl::FullyEncoded);
}

qint64 CoverCacheManager::nowMs() const
{
    return (m_config.clock ? *m_config.clock : Clock::system()).nowMs();
}

QString CoverCacheManager::filePath(const Entry &entry) const
{
    return m_config.storeDirectory + u'/' + entry.fileName;
}

void CoverCacheManager::ensureOpen()
{
    if (m_open)
        return;
    m_open = true;
    QDir().mkpath(m_config.storeDirectory);
    QDir().mkpath(QFileInfo(m_config.indexPath).absolutePath());
    // An index that is a link no write can reach would lose every picture's entry at each
    // start; it is set aside and the index written beside it, as the settings file is.
    if (isUnwritableDanglingLink(m_config.indexPath)) {
        QString moveFailed;
        const std::optional<QString> aside = setStoredFileAside(m_config.indexPath, &moveFailed);
        AppDiagnosticsLogger::instance().warn(
            u"cover_cache", u"Cover cache index is a link that cannot be written",
            {{u"path"_qs, m_config.indexPath}, {u"target"_qs, QFileInfo(m_config.indexPath).symLinkTarget()},
             aside ? std::pair{u"keptAs"_qs, *aside} : std::pair{u"moveFailed"_qs, moveFailed}});
    }
    QFile file(m_config.indexPath);
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).object().value(u"entries").toArray();
        for (const QJsonValue &v : entries) {
            const QJsonObject o = v.toObject();
            Entry e{o.value(u"key").toString(), o.value(u"file").toString(),
                    qint64(o.value(u"validTill").toDouble()), qint64(o.value(u"touched").toDouble()),
                    qint64(o.value(u"length").toDouble()), o.value(u"eTag").toString()};
            // A file name is always our own hash; anything else in an index is not trusted.
            if (e.key.isEmpty() || e.fileName.isEmpty() || e.fileName.contains(u'/') || e.fileName.startsWith(u'.'))
                continue;
            insertEntry(std::move(e));
        }
    }
    // Clean-up on opening: pictures unused for the stale period, and any beyond the limit.
    const qint64 cutoff = nowMs() - std::chrono::milliseconds(m_config.stalePeriod).count();
    bool changed = false;
    while (!m_byUse.empty() && m_byUse.begin()->first < cutoff) {
        removeEntry(m_byUse.begin()->second);
        changed = true;
    }
    const qsizetype before = m_entries.size();
    enforceLimits();
    if (changed || before != m_entries.size())
        scheduleIndexWrite();
}

void CoverCacheManager::scheduleIndexWrite()
{
    m_indexWriter.markChanged();
}

void CoverCacheManager::recordIndexChange(const QString &key)
{
    std::optional<Entry> entry;
    if (const auto it = m_entries.constFind(key); it != m_entries.cend())
        entry = *it;
    QMutexLocker lock(&m_index->mutex);
    m_index->changes.append({key, std::move(entry)});
}

CoalescingFileWriter::Producer CoverCacheManager::indexSnapshot() const
{
    return [index = m_index] {
        QList<std::pair<QString, std::optional<Entry>>> changes;
        {
            QMutexLocker lock(&index->mutex);
            changes.swap(index->changes);
        }
        for (auto &[key, entry] : changes) {
            if (key.isEmpty())
                index->entries.clear();
            else if (entry)
                index->entries.insert(key, std::move(*entry));
            else
                index->entries.remove(key);
        }
        // Written straight into one buffer, in the compact form and key order of Qt's own writer:
        // an object per entry cost this thread 25 to 50 ms and tens of thousands of allocations
        // for a full index, every write.
        QByteArray out;
        out.reserve(index->entries.size() * 256 + 16);
        out += "{\"entries\":[";
        bool first = true;
        for (const Entry &e : std::as_const(index->entries)) {
            out += first ? "{" : ",{";
            first = false;
            const auto field = [&out](const char *head, const auto &value) {
                out += head;
                appendJsonValue(out, value);
            };
            field("\"eTag\":", e.eTag);
            field(",\"file\":", e.fileName);
            field(",\"key\":", e.key);
            field(",\"length\":", e.length);
            field(",\"touched\":", e.touchedMs);
            field(",\"validTill\":", e.validTillMs);
            out += '}';
        }
        out += "]}";
        return out;
    };
}

void CoverCacheManager::flush()
{
    submitRemovals();
    if (m_open)
        m_indexWriter.flush();
    m_disk.waitForDone();
}

void CoverCacheManager::insertEntry(Entry entry)
{
    // An entry it replaces names the same file, which must stay.
    if (const auto old = m_entries.constFind(entry.key); old != m_entries.cend()) {
        m_byUse.erase(old->use);
        m_totalBytes -= old->length;
    }
    entry.use = m_byUse.emplace(entry.touchedMs, entry.key);
    m_totalBytes += entry.length;
    const QString key = entry.key;
    m_entries.insert(key, std::move(entry));
    recordIndexChange(key);
}

void CoverCacheManager::touch(Entry &entry)
{
    entry.touchedMs = nowMs();
    m_byUse.erase(entry.use);
    // Placed after every key of the same time, so the order stays the order of use.
    entry.use = m_byUse.emplace_hint(m_byUse.end(), entry.touchedMs, entry.key);
    recordIndexChange(entry.key);
}

// The key is a copy: callers hand in keys that live in the nodes this erases.
void CoverCacheManager::removeEntry(QString key)
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return;
    removeFiles({filePath(*it)});
    dropMemory(key);
    m_byUse.erase(it->use);
    m_totalBytes -= it->length;
    m_entries.erase(it);
    recordIndexChange(key);
}

void CoverCacheManager::removeFiles(QStringList paths)
{
    // Gathered and handed over once per turn of the event loop: a grid scrolling past the limit
    // evicts a picture for every new one.
    if (m_pendingRemovals.isEmpty())
        QMetaObject::invokeMethod(this, &CoverCacheManager::submitRemovals, Qt::QueuedConnection);
    m_pendingRemovals += paths;
}

void CoverCacheManager::submitRemovals()
{
    if (m_pendingRemovals.isEmpty())
        return;
    m_disk.run([paths = std::exchange(m_pendingRemovals, {})] {
        for (const QString &path : paths)
            QFile::remove(path);
    });
}

void CoverCacheManager::enforceLimits(const QString &keep)
{
    auto over = [this] {
        return m_entries.size() > m_config.maxNrOfCacheObjects || m_totalBytes > m_config.maxTotalBytes;
    };
    auto it = m_byUse.begin();
    while (over() && it != m_byUse.end()) {
        const QString key = it->second;
        ++it;
        if (key != keep)
            removeEntry(key);
    }
}

void CoverCacheManager::Demand::add(const std::optional<Want> &want)
{
    if (want)
        wants.append(*want);
    else
        always = true;
}

bool CoverCacheManager::Demand::live() const
{
    return always || std::any_of(wants.cbegin(), wants.cend(), [](const Want &w) { return !w.expired(); })
           || std::any_of(serves.cbegin(), serves.cend(), [](const auto &d) { return d->live(); });
}

struct CoverCacheManager::SlotAwaiter
{
    CoverCacheManager *owner;
    std::shared_ptr<Demand> demand;
    std::coroutine_handle<> handle;
    bool granted = false;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        handle = h;
        owner->m_slotWaiters.append(this);
    }
    bool await_resume() const noexcept { return granted; }
};

QCoro::Task<bool> CoverCacheManager::acquireSlot(std::shared_ptr<Demand> demand)
{
    if (m_running < m_config.concurrentFetches) {
        ++m_running;
        co_return true;
    }
    SlotAwaiter waiter{this, std::move(demand)};
    // The answer comes from the awaiter the queue holds, which this compiler may have copied.
    const bool granted = co_await waiter;
    co_return granted;
}

void CoverCacheManager::releaseSlot()
{
    // A released slot passes straight to the oldest waiter still wanted, so the queue keeps its
    // order; the waiters before it that nobody wants any more leave the queue without it.
    while (!m_slotWaiters.isEmpty()) {
        SlotAwaiter *next = m_slotWaiters.takeFirst();
        next->granted = next->demand->live();
        QMetaObject::invokeMethod(this, [handle = next->handle] { handle.resume(); }, Qt::QueuedConnection);
        if (next->granted)
            return;
    }
    --m_running;
}

QCoro::Task<QString> CoverCacheManager::getSingleFile(QUrl url, HttpHeaders headers)
{
    const Fetched fetched = co_await fetchFile(url, std::move(headers), nullptr);
    if (fetched.path.isEmpty())
        throw AppError(u"Cannot write cover cache file for " + url.host() + url.path());
    co_return fetched.path;
}

QCoro::Task<CoverCacheManager::Fetched> CoverCacheManager::fetchFile(QUrl url, HttpHeaders headers, std::shared_ptr<Demand> from)
{
    ensureOpen();
    const QString key = cacheKeyFor(url);
    const auto found = m_entries.find(key);
    if (found != m_entries.end() && found->validTillMs > nowMs() && QFile::exists(filePath(*found))) {
        touch(*found);
        scheduleIndexWrite();
        co_return Fetched{filePath(*found), {}};
    }
    Pending<Fetched> pending = m_inFlight.value(key);
    const bool starting = !pending.result;
    if (starting)
        pending.demand = std::make_shared<Demand>();
    // A caller without a demand of its own always wants the file.
    if (from)
        pending.demand->serves.append(std::move(from));
    else
        pending.demand->always = true;
    if (starting) {
        pending.result = SharedResult<Fetched>::start(download(url, headers, key, pending.demand));
        if (!pending.result->isDone())
            m_inFlight.insert(key, pending);
    }
    co_return co_await pending.result->get();
}

QCoro::Task<CoverCacheManager::Fetched> CoverCacheManager::download(QUrl url, HttpHeaders headers, QString key,
                                                 std::shared_ptr<Demand> demand)
{
    // Passed over in the queue while nobody wanted it; someone may have asked again since.
    for (;;) {
        const bool granted = co_await acquireSlot(demand);
        if (granted)
            break;
        if (!demand->live()) {
            m_inFlight.remove(key);
            throw StateError(u"Picture no longer wanted: " + url.host() + url.path());
        }
    }
    HttpResponse response;
    try {
        HttpRequest request;
        request.url = url;
        request.headers = headers;
        QCoro::Task<HttpResponse> sending = m_client->send(std::move(request), m_config.maxImageBytes);
        response = co_await std::move(sending);
    } catch (const ResponseTooLargeError &) {
        releaseSlot();
        m_inFlight.remove(key);
        throw FormatError(u"Picture larger than " + QString::number(m_config.maxImageBytes) + u" bytes: " + url.host()
                          + url.path());
    } catch (...) {
        releaseSlot();
        m_inFlight.remove(key);
        throw;
    }
    releaseSlot();
    if (!response.isSuccess()) {
        m_inFlight.remove(key);
        throw ApiError(u"HTTP " + QString::number(response.status), response.status);
    }

    Entry entry;
    entry.key = key;
    entry.fileName = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex())
        + u'.' + extensionFor(url, response.header("content-type"));
    entry.touchedMs = nowMs();
    // Fresh for the whole validity, whatever Cache-Control, Expires or Age say.
    entry.validTillMs = entry.touchedMs + std::chrono::milliseconds(m_config.validity).count();
    entry.length = response.body.size();
    entry.eTag = QString::fromLatin1(response.header("etag"));

    // The old file's removal is queued before the new write, so the two never cross.
    removeEntry(key);
    dropMemory(key);
    submitRemovals();
    // A named awaiter: a temporary one in the co_await itself is destroyed twice by this compiler.
    // The body came from the download thread's heap: the disk thread frees it, not this one.
    // A body the disk does not take comes back, to be shown without being stored.
    struct Written
    {
        bool stored = false;
        QString failure;
        QByteArray unstored;
    };
    LaneJob<Written> writing(m_disk, [path = filePath(entry), body = std::move(response.body)]() mutable {
        QByteArray bytes = std::exchange(body, {});
        Written written;
        written.stored = CoalescingFileWriter::writeAtomically(path, bytes, &written.failure);
        if (!written.stored)
            written.unstored = std::move(bytes);
        return written;
    });
    Written written = co_await writing;
    // Kept in flight until here, so a second request meanwhile shares this download.
    m_inFlight.remove(key);
    AppDiagnosticsLogger &log = AppDiagnosticsLogger::instance();
    if (!written.stored) {
        if (!std::exchange(m_pictureWriteFailed, true))
            log.error(u"cover_cache", u"Cover cache picture not stored; shown from memory", written.failure,
                      {{u"directory"_qs, m_config.storeDirectory}});
        co_return Fetched{{}, std::move(written.unstored)};
    }
    if (std::exchange(m_pictureWriteFailed, false))
        log.info(u"cover_cache", u"Cover cache picture stored after a failed write");
    insertEntry(entry);
    enforceLimits(key);
    scheduleIndexWrite();
    co_return Fetched{filePath(entry), {}};
}

void CoverCacheManager::dropMemory(const QString &key)
{
    m_memory.remove(key);
    for (const QString &sized : m_sizedMemoryKeys.values(key))
        m_memory.remove(sized);
    m_sizedMemoryKeys.remove(key);
}

std::optional<QImage> CoverCacheManager::memoryImage(const QUrl &url, QSize fill) const
{
    if (const QImage *image = m_memory.object(memoryKeyFor(cacheKeyFor(url), fill)))
        return *image;
    return std::nullopt;
}

QCoro::Task<QImage> CoverCacheManager::loadImage(QUrl url, HttpHeaders headers, QSize fill, std::optional<Want> want)
{
    const QString key = cacheKeyFor(url);
    const QString memoryKey = memoryKeyFor(key, fill);
    if (const QImage *image = m_memory.object(memoryKey))
        co_return *image;
    Pending<QImage> pending = m_decoding.value(memoryKey);
    if (pending.result) {
        pending.demand->add(want);
    } else {
        pending.demand = std::make_shared<Demand>();
        pending.demand->add(want);
        pending.result = SharedResult<QImage>::start(decode(url, headers, key, memoryKey, fill, pending.demand));
        if (!pending.result->isDone())
            m_decoding.insert(memoryKey, pending);
    }
    co_return co_await pending.result->get();
}

QCoro::Task<QImage> CoverCacheManager::decode(QUrl url, HttpHeaders headers, QString key, QString memoryKey,
                                              QSize fill, std::shared_ptr<Demand> demand)
{
    QImage image;
    try {
        Fetched fetched = co_await fetchFile(url, headers, demand);
        if (!demand->live())
            throw StateError(u"Picture no longer wanted: " + url.host() + url.path());
        WorkerLane &lane = m_decoders[0].pending() <= m_decoders[1].pending() ? m_decoders[0] : m_decoders[1];
        LaneJob<HandedPicture> decoding(lane, [path = fetched.path, unstored = std::move(fetched.unstored), fill] {
            return HandedPicture::fromImage(decodePicture(path, unstored, fill));
        });
        image = (co_await decoding).take();
    } catch (...) {
        m_decoding.remove(memoryKey);
        throw;
    }
    m_decoding.remove(memoryKey);
    if (image.isNull()) {
        // Dropped, so that the next display downloads it again.
        removeEntry(key);
        scheduleIndexWrite();
        throw FormatError(u"Not a picture: " + url.host() + url.path());
    }
    m_memory.insert(memoryKey, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    if (memoryKey != key && !m_sizedMemoryKeys.contains(key, memoryKey))
        m_sizedMemoryKeys.insert(key, memoryKey);
    co_return image;
}

qint64 CoverCacheManager::totalSizeBytes()
{
    ensureOpen();
    return m_totalBytes;
}

void CoverCacheManager::emptyCache()
{
    ensureOpen();
    m_entries.clear();
    m_byUse.clear();
    m_totalBytes = 0;
    m_memory.clear();
    m_sizedMemoryKeys.clear();
    {
        QMutexLocker lock(&m_index->mutex);
        m_index->changes.append({QString(), std::nullopt});
    }
    submitRemovals();
    // Every file goes, those no index entry names (left by an interrupted run) too.
    m_disk.run([directory = m_config.storeDirectory] {
        QDir store(directory);
        for (const QString &name : store.entryList(QDir::Files))
            store.remove(name);
    });
    scheduleIndexWrite();
}

int CoverCacheManager::entryCount()
{
    ensureOpen();
    return int(m_entries.size());
}

bool CoverCacheManager::contains(const QUrl &url)
{
    ensureOpen();
    return m_entries.contains(cacheKeyFor(url));
}

} // namespace tavimo
