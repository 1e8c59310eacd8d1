#include "ui/deferred_call.h"

#include <QTimer>

namespace tavimo {

DeferredCall::DeferredCall(QObject *context, std::function<void()> call)
    : m_context(context), m_call(std::move(call))
{
}

void DeferredCall::request()
{
    if (m_pending)
        return;
    m_pending = true;
    // The context owns this object, so the queued call goes with it.
    QTimer::singleShot(0, m_context, [this] {
        m_pending = false;
        m_call();
    });
}

} // namespace tavimo
