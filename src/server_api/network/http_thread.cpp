#include "server_api/network/http_thread.h"

#include "core/guarded_task.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QPointer>
#include <QSocketNotifier>

#include <coroutine>
#include <exception>
#include <utility>

namespace tavimo {

namespace {

// Copies that share no memory with their source, so that each thread frees only its own.
QByteArray own(const QByteArray &bytes)
{
    return bytes.isNull() ? QByteArray() : QByteArray(bytes.constData(), bytes.size());
}

QString own(const QString &text)
{
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

QUrl own(const QUrl &url)
{
    return url.isValid() ? QUrl::fromEncoded(url.toEncoded()) : url;
}

HttpHeaders own(const HttpHeaders &headers)
{
    HttpHeaders copy;
    copy.reserve(headers.size());
    for (const auto &[name, value] : headers)
        copy.append({own(name), own(value)});
    return copy;
}

} // namespace

// The answer, allocated and freed on the worker thread.
struct HttpThread::Answer
{
    HttpResponse response;
    Answer *next = nullptr;
};

// Made and finally freed on the owner's thread; held by the waiting send and, until the owner has
// taken it back, by the worker.
struct HttpThread::Exchange
{
    HttpRequest request;
    qint64 maxBodyBytes = -1;
    // Written on the worker thread before the exchange is handed back.
    Answer *answer = nullptr;
    std::exception_ptr error;
    // Cleared when the send goes before its answer came.
    std::coroutine_handle<> waiting;
    int holders = 2;
    Exchange *next = nullptr;
};

struct HttpThread::Awaiter
{
    HttpThread *owner;
    Exchange *exchange;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        exchange->waiting = h;
        owner->m_requests.push(exchange);
        owner->m_requestsWaiting.signal();
    }
    void await_resume() const noexcept {}
};

HttpThread::HttpThread(TavimoHttpClientConfig config, const QString &threadName, QObject *parent)
    : QObject(parent), m_config(std::move(config))
{
    m_answerNotifier = new QSocketNotifier(qintptr(m_answersWaiting.fd()), QSocketNotifier::Read, this);
    connect(m_answerNotifier, &QSocketNotifier::activated, this, [this] {
        m_answersWaiting.drain();
        deliver();
    });
    m_thread.setObjectName(threadName);
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
    // Requests given before the notifier stands wait in the list; the descriptor stays readable.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            auto *notifier = new QSocketNotifier(qintptr(m_requestsWaiting.fd()), QSocketNotifier::Read, m_context);
            connect(notifier, &QSocketNotifier::activated, m_context, [this] { takeRequests(); });
        },
        Qt::QueuedConnection);
}

HttpThread::~HttpThread()
{
    // The client and its replies belong to the worker thread and go there; what still runs ends
    // without answering. Answers the owner copied are freed there too.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_client.reset();
            for (Answer *spent = m_spent.takeAll(); spent;)
                delete std::exchange(spent, spent->next);
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    for (HandoffList<Exchange> *list : {&m_requests, &m_answered}) {
        for (Exchange *exchange = list->takeAll(); exchange;) {
            Exchange *next = exchange->next;
            delete exchange->answer;
            release(exchange);
            exchange = next;
        }
    }
    delete m_answerNotifier;
}

void HttpThread::release(Exchange *exchange)
{
    if (--exchange->holders == 0)
        delete exchange;
}

QCoro::Task<HttpResponse> HttpThread::send(HttpRequest request, qint64 maxBodyBytes)
{
    auto *exchange = new Exchange;
    exchange->request = std::move(request);
    exchange->request.cancel = {};
    exchange->maxBodyBytes = maxBodyBytes;
    // A send that goes before its answer leaves the exchange to the worker's hand-back.
    struct Hold
    {
        Exchange *exchange;
        ~Hold()
        {
            exchange->waiting = {};
            release(exchange);
        }
    } hold{exchange};
    Awaiter awaiter{this, exchange};
    co_await awaiter;
    if (exchange->error)
        std::rethrow_exception(exchange->error);
    Answer *answer = std::exchange(exchange->answer, nullptr);
    HttpResponse &theirs = answer->response;
    HttpResponse response;
    response.status = theirs.status;
    response.reason = own(theirs.reason);
    response.headers = own(theirs.headers);
    response.url = own(theirs.url);
    response.body = std::move(theirs.body);
    giveBack(answer);
    co_return response;
}

void HttpThread::giveBack(Answer *answer)
{
    // Freed when the worker next wakes for a request, or when it stops.
    m_spent.push(answer);
}

void HttpThread::takeRequests()
{
    m_requestsWaiting.drain();
    for (Answer *spent = m_spent.takeAll(); spent;)
        delete std::exchange(spent, spent->next);
    for (Exchange *exchange = m_requests.takeAll(); exchange;) {
        Exchange *next = exchange->next;
        startGuarded(run(exchange));
        exchange = next;
    }
}

QCoro::Task<> HttpThread::run(Exchange *exchange)
{
    if (!m_client)
        m_client = TavimoHttpClientFactory::createHttpClient(m_config);
    try {
        HttpRequest request;
        request.method = own(exchange->request.method);
        request.url = own(exchange->request.url);
        request.headers = own(exchange->request.headers);
        request.body = own(exchange->request.body);
        request.timeout = exchange->request.timeout;
        request.followRedirects = exchange->request.followRedirects;
        request.stallTimeout = exchange->request.stallTimeout;
        request.peerVerifyName = own(exchange->request.peerVerifyName);
        QCoro::Task<HttpResponse> sending = m_client->send(std::move(request), exchange->maxBodyBytes);
        HttpResponse response = co_await std::move(sending);
        exchange->answer = new Answer{std::move(response)};
    } catch (...) {
        exchange->error = std::current_exception();
    }
    m_answered.push(exchange);
    m_answersWaiting.signal();
}

void HttpThread::deliver()
{
    const QPointer<HttpThread> self(this);
    for (Exchange *exchange = m_answered.takeAll(); exchange;) {
        Exchange *next = exchange->next;
        if (exchange->waiting) {
            exchange->waiting.resume();
        }
        if (!self) {
            // The owner went with a resumed send; it frees the rest here, on its own thread.
            for (; exchange; exchange = next) {
                next = exchange->next;
                delete exchange->answer;
                release(exchange);
            }
            return;
        }
        if (exchange->answer)
            giveBack(std::exchange(exchange->answer, nullptr));
        release(exchange);
        exchange = next;
    }
}

} // namespace tavimo
