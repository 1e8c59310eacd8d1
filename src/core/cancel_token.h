#pragma once

#include <QObject>

#include <memory>

namespace tavimo {

namespace detail {
class CancelSignal : public QObject
{
    Q_OBJECT
public:
    bool cancelled = false;
signals:
    void fired();
};
} // namespace detail

// A handle shared by whoever gives up on some work (a time limit) and the work itself: network
// requests made under the token are aborted when it fires, and new ones fail at once. A
// default-made token never fires; copies of a created one share its state.
class CancelToken
{
public:
    CancelToken() = default;
    static CancelToken create();

    void cancel() const;
    bool isCancelled() const;
    // Runs fn (in context's thread) when the token fires, or at once when it already has; the
    // connection ends with context.
    template<typename Fn>
    void onCancel(const QObject *context, Fn fn) const
    {
        if (!m_state)
            return;
        if (m_state->cancelled) {
            fn();
            return;
        }
        QObject::connect(m_state.get(), &detail::CancelSignal::fired, context, std::move(fn));
    }

    bool operator==(const CancelToken &other) const = default;

private:
    std::shared_ptr<detail::CancelSignal> m_state;
};

} // namespace tavimo
