#include "ui/backing_store_warm_up.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <cstring>

namespace tavimo {

BackingStoreWarmUp::BackingStoreWarmUp(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    // Creates the platform window, and with it the backing store.
    window->winId();
    QBackingStore *store = window->backingStore();
    if (!store)
        return;
    // The size the first paint asks for, so that the store keeps this memory.
    store->resize(window->size());
    QPaintDevice *device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    auto *image = static_cast<QImage *>(device);
    // bits() would copy a shared image.
    if (image->isNull() || !image->isDetached())
        return;
    uchar *bits = image->bits();
    const size_t bytes = size_t(image->sizeInBytes());
    // The content is undefined until the first paint; zeros are as good as any.
    m_thread = std::thread([bits, bytes] { std::memset(bits, 0, bytes); });
}

BackingStoreWarmUp::~BackingStoreWarmUp()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace tavimo
