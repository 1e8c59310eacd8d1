#include "core/keyring_prefetch.h"

// GLib's headers name members `signals`, which the toolkit defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <dlfcn.h>

namespace tavimo {

namespace {

// The Secret Service's client library, loaded on the search's own thread: nothing of it is mapped
// or resolved while the interface thread starts, and a system without it just finds nothing.
struct SecretLibrary
{
    decltype(&secret_service_search_sync) search = nullptr;
    decltype(&secret_service_disconnect) disconnect = nullptr;
    decltype(&secret_item_get_attributes) attributes = nullptr;
    decltype(&secret_item_get_secret) secret = nullptr;
    decltype(&secret_value_get_text) text = nullptr;
    decltype(&secret_value_unref) unrefValue = nullptr;
    decltype(&g_hash_table_new) newTable = nullptr;
    decltype(&g_hash_table_insert) insert = nullptr;
    decltype(&g_hash_table_lookup) lookup = nullptr;
    decltype(&g_hash_table_unref) unrefTable = nullptr;
    decltype(&g_str_hash) strHash = nullptr;
    decltype(&g_str_equal) strEqual = nullptr;
    decltype(&g_list_free_full) freeList = nullptr;
    decltype(&g_object_unref) unrefObject = nullptr;
    decltype(&g_cancellable_new) newCancellable = nullptr;
    decltype(&g_cancellable_cancel) cancel = nullptr;
    decltype(&g_error_free) freeError = nullptr;

    // Kept loaded for the process: the library and GLib keep threads and state that outlive a
    // search, and unloading them is not supported.
    static const SecretLibrary *load()
    {
        static const SecretLibrary library = [] {
            SecretLibrary l;
            void *handle = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
            if (!handle)
                return l;
            bool all = true;
            const auto resolve = [handle, &all](auto &fn, const char *name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
                all = all && fn;
            };
            resolve(l.search, "secret_service_search_sync");
            resolve(l.disconnect, "secret_service_disconnect");
            resolve(l.attributes, "secret_item_get_attributes");
            resolve(l.secret, "secret_item_get_secret");
            resolve(l.text, "secret_value_get_text");
            resolve(l.unrefValue, "secret_value_unref");
            resolve(l.newTable, "g_hash_table_new");
            resolve(l.insert, "g_hash_table_insert");
            resolve(l.lookup, "g_hash_table_lookup");
            resolve(l.unrefTable, "g_hash_table_unref");
            resolve(l.strHash, "g_str_hash");
            resolve(l.strEqual, "g_str_equal");
            resolve(l.freeList, "g_list_free_full");
            resolve(l.unrefObject, "g_object_unref");
            resolve(l.newCancellable, "g_cancellable_new");
            resolve(l.cancel, "g_cancellable_cancel");
            resolve(l.freeError, "g_error_free");
            if (!all)
                l.search = nullptr;
            return l;
        }();
        return library.search ? &library : nullptr;
    }
};

// How the keychain library marks the entries it stores: the name in "user", the service in
// "server", and "plaintext" in "type" for a text secret.
constexpr const char *nameAttribute = "user";
constexpr const char *serviceAttribute = "server";
constexpr const char *typeAttribute = "type";
constexpr QStringView textType = u"plaintext";

QString attribute(const SecretLibrary &lib, GHashTable *attributes, const char *key)
{
    return QString::fromUtf8(static_cast<const char *>(lib.lookup(attributes, key)));
}

} // namespace

// Guarded by the prefetch's mutex: the destructor may stop the search from another thread.
struct KeyringPrefetch::Search
{
    GCancellable *cancellable = nullptr;
    bool stopped = false;
};

KeyringPrefetch::KeyringPrefetch(QString service, std::function<bool()> wanted)
    : m_finished(m_done.future()), m_search(std::make_unique<Search>())
{
    m_done.start();
    m_thread = std::thread([this, service = std::move(service), wanted = std::move(wanted)] {
        run(service, wanted);
        m_done.finish();
    });
}

KeyringPrefetch::~KeyringPrefetch()
{
    {
        const std::lock_guard lock(m_mutex);
        m_search->stopped = true;
        if (m_search->cancellable)
            SecretLibrary::load()->cancel(m_search->cancellable);
    }
    m_thread.join();
}

void KeyringPrefetch::run(const QString &service, const std::function<bool()> &wanted)
{
    if (wanted && !wanted())
        return;
    const SecretLibrary *lib = SecretLibrary::load();
    if (!lib)
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (m_search->stopped)
            return;
        m_search->cancellable = lib->newCancellable();
    }
    const QByteArray serviceUtf8 = service.toUtf8();
    GHashTable *query = lib->newTable(lib->strHash, lib->strEqual);
    lib->insert(query, const_cast<char *>(serviceAttribute), const_cast<char *>(serviceUtf8.constData()));
    GError *error = nullptr;
    // Without unlocking: a locked keyring answers with locked entries and no secrets, and the
    // store's own read then asks for the unlock as it always did.
    GList *items = lib->search(nullptr, nullptr, query,
                               SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                               m_search->cancellable, &error);
    lib->unrefTable(query);
    const bool complete = !error;
    if (error)
        lib->freeError(error);

    QHash<QString, QString> found;
    QSet<QString> seen, unread;
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        GHashTable *attributes = lib->attributes(item);
        const QString name = attribute(*lib, attributes, nameAttribute);
        const bool text = attribute(*lib, attributes, typeAttribute) == textType;
        lib->unrefTable(attributes);
        SecretValue *value = text ? lib->secret(item) : nullptr;
        const char *secret = value ? lib->text(value) : nullptr;
        // Two entries of one name: which one the store would read is its own affair.
        if (seen.contains(name) || !secret)
            unread.insert(name);
        else
            found.insert(name, QString::fromUtf8(secret));
        seen.insert(name);
        if (value)
            lib->unrefValue(value);
    }
    if (items)
        lib->freeList(items, lib->unrefObject);
    for (const QString &name : std::as_const(unread))
        found.remove(name);
    // The shared service object belongs to this thread's finished calls; the store's own reads
    // make theirs afresh on the interface thread.
    lib->disconnect();
    const std::lock_guard lock(m_mutex);
    lib->unrefObject(m_search->cancellable);
    m_search->cancellable = nullptr;
    // Names written or removed while the search ran hold newer values than it found.
    for (const QString &name : std::as_const(m_dropped))
        found.remove(name);
    if (m_droppedAll)
        return;
    m_found = std::move(found);
    m_unread = std::move(unread);
    m_complete = complete;
}

KeyringPrefetch::Answer KeyringPrefetch::take(const QString &name)
{
    const std::lock_guard lock(m_mutex);
    if (m_droppedAll || m_dropped.contains(name) || m_unread.contains(name))
        return {};
    // Handed out once: a later read of the name asks the keyring.
    m_dropped.insert(name);
    const auto it = m_found.constFind(name);
    if (it != m_found.cend()) {
        Answer answer{true, *it};
        m_found.erase(it);
        return answer;
    }
    return {m_complete, std::nullopt};
}

void KeyringPrefetch::forget(const QString &name)
{
    const std::lock_guard lock(m_mutex);
    m_found.remove(name);
    m_dropped.insert(name);
}

void KeyringPrefetch::clear()
{
    const std::lock_guard lock(m_mutex);
    m_found.clear();
    m_droppedAll = true;
}

} // namespace tavimo
