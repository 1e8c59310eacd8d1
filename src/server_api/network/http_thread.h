#pragma once

#include "core/handoff_list.h"
#include "core/wake_fd.h"
#include "server_api/network/http_client.h"

#include <QCoroTask>
#include <QObject>
#include <QThread>

#include <memory>

class QSocketNotifier;

namespace tavimo {

// An HttpClient on a thread of its own, for traffic the interface thread should not carry: the
// request's setup, the reply's signals and the body's reads all happen there, and the owner's
// thread only hands the request over and resumes with the whole response.
//
// The two threads share no lock: requests go over and answers come back through lists changed
// by single atomic operations, each side woken through a file descriptor its event loop watches
// (a queued call would take the other thread's event-list lock, which that thread may hold while
// the machine has put it off). Each thread frees only what it allocated, since a free into
// another thread's heap takes that heap's lock: the worker sends a copy of the request and the
// owner keeps a copy of the response's head, handing the worker's back. The body is the
// exception: it comes from the worker's heap, and a caller that passes a large body on to another
// worker thread lets that one free it.
//
// The request's cancel token is not carried over. Destroying it aborts what still runs; a send
// that was waiting then never resumes, so its owner must go with it.
class HttpThread : public QObject
{
    Q_OBJECT
public:
    HttpThread(TavimoHttpClientConfig config, const QString &threadName, QObject *parent = nullptr);
    ~HttpThread() override;

    // As HttpClient::send, answered on the caller's thread, which must be this object's.
    QCoro::Task<HttpResponse> send(HttpRequest request, qint64 maxBodyBytes = -1);

private:
    struct Exchange;
    struct Awaiter;
    struct Answer;
    // On the worker thread.
    void takeRequests();
    QCoro::Task<> run(Exchange *exchange);
    // On the owner's thread.
    void deliver();
    void giveBack(Answer *answer);
    static void release(Exchange *exchange);

    TavimoHttpClientConfig m_config;
    QThread m_thread;
    // Lives on the worker thread; the client is made there at the first request.
    QObject *m_context = nullptr;
    std::unique_ptr<HttpClient> m_client;
    HandoffList<Exchange> m_requests;
    HandoffList<Exchange> m_answered;
    // Answers the owner has copied, for the worker to free.
    HandoffList<Answer> m_spent;
    WakeFd m_requestsWaiting;
    WakeFd m_answersWaiting;
    QSocketNotifier *m_answerNotifier = nullptr;
};

} // namespace tavimo
