#pragma once

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tavimo {

// Every secret kept under one service name, read from the Secret Service in one search on a
// thread of its own. The keyring's library, its session and its round trips take longer than the
// toolkit's own start; begun first thing in the process they overlap it, and no step of them
// waits for the interface thread's event loop. Whatever the search did not yield (a locked
// keyring, another backend, an entry that is not text, a failure) reads through the usual store,
// so the search only ever shortens the wait.
class KeyringPrefetch
{
public:
    // `wanted` runs on the thread first; false skips the search (nothing saved that needs it).
    KeyringPrefetch(QString service, std::function<bool()> wanted);
    // Stops a search still under way and waits for its thread.
    ~KeyringPrefetch();
    KeyringPrefetch(const KeyringPrefetch &) = delete;
    KeyringPrefetch &operator=(const KeyringPrefetch &) = delete;

    // Finishes once the search has ended, whatever its outcome.
    QFuture<void> finished() const { return m_finished; }
    // What the search knows of one name, handed out once: the secret it found, or that the
    // service holds no entry of that name. Unknown when the search could not vouch for it.
    struct Answer
    {
        bool known = false;
        std::optional<QString> secret;
    };
    Answer take(const QString &name);
    // Drops what the search found or will find under this name (it is being written or removed),
    // or all of it.
    void forget(const QString &name);
    void clear();

private:
    struct Search;
    void run(const QString &service, const std::function<bool()> &wanted);

    std::mutex m_mutex;
    QHash<QString, QString> m_found;
    // Entries of the service the search saw and could not read (locked, not text, twice).
    QSet<QString> m_unread;
    // The search ran to its end: a name it neither found nor saw is not in the keyring.
    bool m_complete = false;
    QSet<QString> m_dropped;
    bool m_droppedAll = false;
    QPromise<void> m_done;
    QFuture<void> m_finished;
    std::unique_ptr<Search> m_search;
    std::thread m_thread;
};

} // namespace tavimo
