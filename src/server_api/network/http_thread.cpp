#include "server_api/network/http_thread.h"

#include "core/guarded_task.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <coroutine>
#include <exception>
#include <optional>

namespace tavimo {

struct HttpThread::Exchange
{
    HttpRequest request;
    qint64 maxBodyBytes = -1;
    // Written on the worker thread before the queued resume that publishes them.
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    std::coroutine_handle<> waiting;
};

struct HttpThread::Awaiter
{
    HttpThread *owner;
    std::shared_ptr<Exchange> exchange;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        exchange->waiting = h;
        QMetaObject::invokeMethod(
            owner->m_context, [owner = owner, exchange = exchange] { startGuarded(owner->run(exchange)); },
            Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

HttpThread::HttpThread(TavimoHttpClientConfig config, const QString &threadName, QObject *parent)
    : QObject(parent), m_config(std::move(config))
{
    m_thread.setObjectName(threadName);
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

HttpThread::~HttpThread()
{
    // The client and its replies belong to the worker thread and go there; what still runs ends
    // without answering, since its answer would be queued to this object.
    QMetaObject::invokeMethod(m_context, [this] { m_client.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QCoro::Task<HttpResponse> HttpThread::send(HttpRequest request, qint64 maxBodyBytes)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->request = std::move(request);
    exchange->request.cancel = {};
    exchange->maxBodyBytes = maxBodyBytes;
    Awaiter awaiter{this, exchange};
    co_await awaiter;
    if (exchange->error)
        std::rethrow_exception(exchange->error);
    co_return std::move(*exchange->response);
}

QCoro::Task<> HttpThread::run(std::shared_ptr<Exchange> exchange)
{
    if (!m_client)
        m_client = TavimoHttpClientFactory::createHttpClient(m_config);
    try {
        // A copy: the request's data was allocated on the owner's thread and is freed there, as
        // a free into another thread's heap takes that heap's lock.
        QCoro::Task<HttpResponse> sending = m_client->send(exchange->request, exchange->maxBodyBytes);
        HttpResponse response = co_await std::move(sending);
        exchange->response = std::move(response);
    } catch (...) {
        exchange->error = std::current_exception();
    }
    // The owner's thread drops the last reference.
    QMetaObject::invokeMethod(
        this, [exchange = std::move(exchange)] { exchange->waiting.resume(); }, Qt::QueuedConnection);
}

} // namespace tavimo
