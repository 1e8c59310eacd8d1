#pragma once

#include "server_api/network/http_client.h"

#include <QCoroTask>
#include <QObject>
#include <QThread>

#include <memory>

namespace tavimo {

// An HttpClient on a thread of its own, for traffic the interface thread should not carry: the
// request's setup, the reply's signals and the body's reads all happen there, and the owner's
// thread only hands the request over and resumes with the whole response. The response's memory
// comes from the worker's heap: a caller that passes a large body on to another worker thread
// lets that one free it, so the owner's thread never waits for that heap's lock.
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
    // Runs on the worker thread.
    QCoro::Task<> run(std::shared_ptr<Exchange> exchange);

    TavimoHttpClientConfig m_config;
    QThread m_thread;
    // Lives on the worker thread; the client is made there at the first request.
    QObject *m_context = nullptr;
    std::unique_ptr<HttpClient> m_client;
};

} // namespace tavimo
