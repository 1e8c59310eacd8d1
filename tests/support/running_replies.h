#pragma once

#include "server_api/network/running_http_replies.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>

namespace tavimo::test {

// Waits until every reply the app started has ended and been dropped: the code that awaited each
// has then resumed with its answer or failure. A leave test calls it after the server sent what it
// held, so that the continuation has run against the page that is gone. A continuation may hop
// through queued calls before its next request, so no reply may run for a few whole turns of the
// event loop.
inline bool waitUntilRepliesEnd(int timeoutMs = 20000)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (int quietTurns = 0; quietTurns < 5;) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        quietTurns = runningHttpReplies() == 0 ? quietTurns + 1 : 0;
    }
    return true;
}

} // namespace tavimo::test
