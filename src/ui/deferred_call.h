#pragma once

#include <functional>

class QObject;

namespace tavimo {

// A call made on the next turn of the event loop, once however often it is asked for before then,
// so that a burst of changes costs one rebuild. Nothing is called once the context has gone.
class DeferredCall
{
public:
    DeferredCall(QObject *context, std::function<void()> call);
    DeferredCall(const DeferredCall &) = delete;
    DeferredCall &operator=(const DeferredCall &) = delete;

    void request();
    bool pending() const { return m_pending; }

private:
    QObject *m_context;
    std::function<void()> m_call;
    bool m_pending = false;
};

} // namespace tavimo
