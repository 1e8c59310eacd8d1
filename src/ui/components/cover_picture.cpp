/*
 * A request either takes the image from the cache's memory at once or starts a coroutine that
 * waits for the cache and stores the result. Each request raises a generation number, by which a
 * finishing load knows whether its answer is still wanted.
 */
#include "ui/components/cover_picture.h"

#include "core/guarded_task.h"
#include "image_services/cover_cache_manager.h"

namespace tavimo {

void CoverPicture::setUrl(std::optional<QString> url)
{
    // The same address is requested again only after a failure, so setting it once more is a
    // retry.
    if (url == m_url && m_state != State::Failed)
        return;
    m_url = std::move(url);
    request();
}

void CoverPicture::setFillSize(QSize fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    if (m_url)
        request();
}

void CoverPicture::request()
{
    ++m_generation;
    // This drops the only strong reference, so the weak pointer held by an earlier load expires.
    m_want.reset();
    if (!m_url) {
        m_state = State::NoUrl;
        m_image = QImage();
        return;
    }
    if (auto cached = CoverCacheManager::instance().memoryImage(QUrl(*m_url), m_fill)) {
        m_state = State::Loaded;
        m_image = *cached;
        return;
    }
    m_state = State::Loading;
    m_want = std::make_shared<const char>();
    start(this, m_owner, m_generation, *m_url, m_fill, m_want);
}

void CoverPicture::start(CoverPicture *self, QPointer<QWidget> owner, quint64 generation, QString url, QSize fill,
                         std::weak_ptr<const void> want)
{
    // The picture lives inside its owner, so the owner's pointer guards it.
    auto task = [](CoverPicture *self, QPointer<QWidget> owner, quint64 generation, QString url, QSize fill,
                   std::weak_ptr<const void> want) -> QCoro::Task<> {
        const HttpHeaders headers = CoverCacheManager::coverRequestHeaders();
        QImage image;
        bool ok = true;
        try {
            image = co_await CoverCacheManager::instance().loadImage(QUrl(url), headers, fill, want);
        } catch (...) {
            ok = false;
        }
        // The owner is tested first, because self is gone with it and must not be read then.
        if (!owner || self->m_generation != generation)
            co_return;
        self->m_state = ok ? State::Loaded : State::Failed;
        self->m_image = ok ? image : QImage();
        owner->update();
    };
    // The lambda captures nothing: its parameters are kept in the coroutine frame, while captures
    // would die with the lambda.
    startGuarded(task(self, std::move(owner), generation, std::move(url), fill, std::move(want)));
}

} // namespace tavimo
