/*
 * Tries picture addresses in order and repaints the owner widget when an answer comes in. The
 * setters lead to startCurrent, which takes the picture from the memory cache at once or starts a
 * coroutine that ends in onResult; that stores the picture or moves on to the next address. Each
 * start takes a new m_generation, so the answer to an earlier start is dropped. Coroutine and
 * timer reach the object through m_alive, which the destructor sets to null.
 */
#include "app/desktop_ui/panels/cover_candidate_image.h"

#include "core/guarded_task.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "image_services/cover_cache_manager.h"

#include <QTimer>

namespace tavimo {

CoverCandidateImage::CoverCandidateImage(QWidget *owner)
    : m_owner(owner), m_alive(std::make_shared<CoverCandidateImage *>(this))
{
}

CoverCandidateImage::~CoverCandidateImage() { *m_alive = nullptr; }

void CoverCandidateImage::setCandidates(const QStringList &candidates, QSize fillSize)
{
    const bool sized = fillSize != m_fillSize;
    m_fillSize = fillSize;
    // startCurrent raises the generation even for an empty list or a cache hit, so an unchanged
    // number means the list was the same and nothing was asked for.
    const quint64 before = m_generation;
    setCandidates(candidates);
    // The same list kept its picture: only the new size is asked for.
    if (sized && m_generation == before && m_index < m_candidates.size() && !m_failed)
        startCurrent(true);
}

void CoverCandidateImage::setCandidates(const QStringList &candidates)
{
    QStringList usable;
    for (const QString &c : candidates) {
        const QString t = c.trimmed();
        if (!t.isEmpty())
            usable << t;
    }
    if (usable.join(u'|') == m_candidates.join(u'|') && (m_loaded || m_failed || m_generation > 0))
        return;
    m_candidates = usable;
    m_index = 0;
    startCurrent();
}

void CoverCandidateImage::setFillSize(QSize size)
{
    if (size == m_fillSize)
        return;
    m_fillSize = size;
    // Only a picture that is shown or on its way is asked for again; a failed chain stays failed.
    if (m_index < m_candidates.size() && !m_failed)
        startCurrent(true);
}

void CoverCandidateImage::startCurrent(bool keepShown)
{
    // Raised before the early returns, so a request still running goes stale even when nothing new
    // is loaded.
    const quint64 generation = ++m_generation;
    m_failed = false;
    if (!keepShown) {
        m_loaded = false;
        m_image = QImage();
    }
    if (m_index >= m_candidates.size()) {
        // An empty list has nothing to show but has not failed.
        m_failed = !m_candidates.isEmpty();
        return;
    }
    const QUrl url(m_candidates.at(m_index));
    // A cache hit does not repaint; that is left to the caller, as the timer in onResult does.
    if (auto cached = CoverCacheManager::instance().memoryImage(url, m_fillSize)) {
        m_loaded = true;
        m_image = *cached;
        return;
    }
    // The lambda captures nothing: its parameters live in the coroutine, while captures would go
    // with the lambda when this method returns.
    auto task = [](std::shared_ptr<CoverCandidateImage *> alive, quint64 generation, QUrl url,
                   QSize fill) -> QCoro::Task<> {
        const HttpHeaders headers{{"User-Agent", TavimoHttpClientFactory::userAgent().toUtf8()}};
        QImage image;
        bool ok = true;
        try {
            image = co_await CoverCacheManager::instance().loadImage(url, headers, fill);
        } catch (...) {
            ok = false;
        }
        const bool loaded = ok && !image.isNull();
        if (CoverCandidateImage *self = *alive)
            self->onResult(generation, loaded, std::move(image));
    };
    startGuarded(task(m_alive, generation, url, m_fillSize));
}

void CoverCandidateImage::onResult(quint64 generation, bool ok, QImage image)
{
    if (generation != m_generation || !m_owner)
        return;
    m_loaded = ok;
    m_failed = !ok;
    m_image = std::move(image);
    m_owner->update();
    // With three addresses, failures at index 0 and 1 go on and one at index 2 ends the chain.
    if (ok || m_index >= m_candidates.size() - 1)
        return;
    // The fallback is drawn for this frame; the next address is asked for after it.
    std::weak_ptr<CoverCandidateImage *> weak = m_alive;
    QTimer::singleShot(0, m_owner.data(), [weak, generation] {
        auto alive = weak.lock();
        CoverCandidateImage *self = alive ? *alive : nullptr;
        if (!self || self->m_generation != generation || !self->m_owner || !self->m_owner->isVisible())
            return;
        ++self->m_index;
        self->startCurrent();
        self->m_owner->update();
    });
}

} // namespace tavimo
