#pragma once

#include <QEvent>

namespace tavimo {

// The "activate" intent of remote-control navigation: sent to the focused control and then to
// its ancestors until one accepts it. A control that handles it runs its press action. No key
// event is involved, so shortcuts and text fields never see it.
class ActivateIntentEvent : public QEvent
{
public:
    static QEvent::Type eventType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    ActivateIntentEvent() : QEvent(eventType()) { setAccepted(false); }
};

} // namespace tavimo
