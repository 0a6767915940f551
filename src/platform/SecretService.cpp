/*
 * Stores, finds and deletes secret records through libsecret's blocking calls. Each public
 * function wraps its single-attempt counterpart in retried, which may run it a second time on a
 * new connection. Reading, removing and listing all start from findItems, which searches across
 * collections, while writing goes to the default collection. Locked items and collections are
 * detected and reported as a status.
 */
#include "platform/SecretService.hpp"

#include <libsecret/secret.h>

#include <functional>
#include <memory>

namespace ambrelle::platform::SecretService {

namespace {

// Static because libsecret is handed a pointer to it. SECRET_SCHEMA_NONE makes the schema name
// part of the match, so records stored under another name would no longer be found.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.ambrelle.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"vault", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

struct HashTableDeleter {
    // Dropping the last reference also frees the copied keys and values, since the table was made
    // with g_free for both.
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attrs = std::unique_ptr<GHashTable, HashTableDeleter>;

Attrs attributes(const std::string& service, const std::string* account, const std::string& vault) {
    GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(t, g_strdup("service"), g_strdup(service.c_str()));
    // A null account leaves the attribute out, and the search then matches every account of the
    // service in that vault. listOnce relies on this.
    if (account) g_hash_table_insert(t, g_strdup("account"), g_strdup(account->c_str()));
    g_hash_table_insert(t, g_strdup("vault"), g_strdup(vault.c_str()));
    return Attrs(t);
}

// The bus connection to the service; none when no Secret Service answers.
::SecretService* connect(int32_t& status) {
    // The caller owns the returned reference and must unref it. Error details are dropped; any
    // failure to connect becomes notAvailable.
    GError* err = nullptr;
    ::SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
    if (err) g_error_free(err);
    status = s ? ok : notAvailable;
    return s;
}

// The items of a record, unlocked or not: none with status itemNotFound when there are none.
GList* findItems(const std::string& service, const std::string* account, const std::string& vault,
                 int32_t& status) {
    ::SecretService* svc = connect(status);
    if (!svc) return nullptr;
    auto attrs = attributes(service, account, vault);
    GError* err = nullptr;
    // SECRET_SEARCH_ALL asks for all matches instead of one. Neither unlocking nor loading of
    // secrets is requested, so locked items come back still locked. The caller releases the result
    // with freeItems.
    GList* items = secret_service_search_sync(svc, schema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &err);
    g_object_unref(svc);
    if (err) {
        g_error_free(err);
        status = ioError;
        return nullptr;
    }
    status = items ? ok : itemNotFound;
    return items;
}

// Releases the list together with the reference it holds on each item.
void freeItems(GList* items) { g_list_free_full(items, g_object_unref); }

// `out` is assigned only when the secret was obtained; with any other status it keeps its old
// content.
int32_t readOnce(const Key& key, std::string& out) {
    int32_t st;
    GList* items = findItems(key.service, &key.account, key.vault, st);
    if (!items) return st;
    // Several copies can exist across collections: the newest counts.
    SecretItem* best = nullptr;
    for (GList* l = items; l; l = l->next) {
        auto* item = SECRET_ITEM(l->data);
        // The strict comparison keeps the earlier item when two have the same time.
        if (!best || secret_item_get_modified(item) > secret_item_get_modified(best)) best = item;
    }
    int32_t result = ok;
    GError* err = nullptr;
    // The newest copy decides even when an older one is unlocked, so a stale secret is not
    // returned in its place.
    if (secret_item_get_locked(best)) {
        result = interactionNotAllowed;
    } else if (!secret_item_load_secret_sync(best, nullptr, &err)) {
        // The item can become locked between the check above and this load, so that error is told
        // apart from other failures.
        result = err && err->domain == SECRET_ERROR && err->code == SECRET_ERROR_IS_LOCKED ? interactionNotAllowed : ioError;
    } else if (SecretValue* v = secret_item_get_secret(best)) {
        gsize n = 0;
        const gchar* p = secret_value_get(v, &n);
        // The length is passed along so that NUL bytes inside the secret survive.
        out.assign(p ? p : "", p ? n : 0);
        secret_value_unref(v);
    } else {
        result = ioError;
    }
    if (err) g_error_free(err);
    freeItems(items);
    return result;
}

int32_t writeOnce(const Key& key, const std::string& label, const std::string& bytes) {
    int32_t st;
    ::SecretService* svc = connect(st);
    if (!svc) return st;
    GError* err = nullptr;
    SecretCollection* coll =
        secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
    if (err) {
        g_error_free(err);
        g_object_unref(svc);
        return ioError;
    }
    // No default collection (making one asks the user) or a locked one: never prompt.
    if (!coll || secret_collection_get_locked(coll)) {
        if (coll) g_object_unref(coll);
        g_object_unref(svc);
        return interactionNotAllowed;
    }
    auto attrs = attributes(key.service, &key.account, key.vault);
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    // SECRET_ITEM_CREATE_REPLACE overwrites an item with the same attributes, so writing a key
    // twice, or once more through retried, leaves one item in the collection.
    SecretItem* item = secret_item_create_sync(coll, schema(), attrs.get(), label.c_str(), value,
                                               SECRET_ITEM_CREATE_REPLACE, nullptr, &err);
    secret_value_unref(value);
    int32_t result = ok;
    if (err) {
        result = err->domain == SECRET_ERROR && err->code == SECRET_ERROR_IS_LOCKED ? interactionNotAllowed : ioError;
        g_error_free(err);
    }
    if (item) g_object_unref(item);
    g_object_unref(coll);
    g_object_unref(svc);
    return result;
}

int32_t removeOnce(const Key& key) {
    int32_t st;
    GList* items = findItems(key.service, &key.account, key.vault, st);
    if (!items) return st;
    int32_t result = ok;
    // All copies are checked before the first delete, so a record with one locked copy is left
    // whole instead of half removed.
    for (GList* l = items; l; l = l->next)
        if (secret_item_get_locked(SECRET_ITEM(l->data))) result = interactionNotAllowed;
    if (result == ok) {
        for (GList* l = items; l; l = l->next) {
            GError* err = nullptr;
            // A failed delete does not stop the loop; the remaining copies are still tried, and
            // the status reports ioError.
            if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &err)) result = ioError;
            if (err) g_error_free(err);
        }
    }
    freeItems(items);
    return result;
}

int32_t listOnce(const std::string& serviceName, const std::string& vault, std::vector<ItemInfo>& out) {
    // Clearing before the search means a failure leaves an empty list, not old entries.
    out.clear();
    int32_t st;
    GList* items = findItems(serviceName, nullptr, vault, st);
    if (!items) return st;
    for (GList* l = items; l; l = l->next) {
        auto* item = SECRET_ITEM(l->data);
        GHashTable* a = secret_item_get_attributes(item);
        // Attributes are readable on locked items too, so those are listed as well. Items without
        // an account are skipped. The name is copied into the ItemInfo before the table is
        // released.
        const char* account = a ? static_cast<const char*>(g_hash_table_lookup(a, "account")) : nullptr;
        if (account) out.push_back({account, secret_item_get_modified(item)});
        if (a) g_hash_table_unref(a);
    }
    freeItems(items);
    return ok;
}

// libsecret keeps one shared connection, and it goes stale when the daemon ends: it goes on talking
// to the ended daemon until a main loop happens to deliver the name change, and a restarted daemon
// knows nothing of its session. A call that fails but for a lock runs once more on a fresh one,
// which also tells a service that has gone (notAvailable) from one that answered with an error.
int32_t retried(const std::function<int32_t()>& call) {
    // `call` may run twice, so it must tolerate repetition. Locks, missing items and an absent
    // service are returned at once; only ioError drops the shared connection, and the second
    // answer is final.
    const int32_t st = call();
    if (st != ioError) return st;
    secret_service_disconnect();
    return call();
}

}  // namespace

int32_t read(const Key& key, std::string& out) {
    return retried([&] { return readOnce(key, out); });
}

int32_t write(const Key& key, const std::string& label, const std::string& bytes) {
    return retried([&] { return writeOnce(key, label, bytes); });
}

int32_t remove(const Key& key) {
    return retried([&] { return removeOnce(key); });
}

int32_t list(const std::string& service, const std::string& vault, std::vector<ItemInfo>& out) {
    return retried([&] { return listOnce(service, vault, out); });
}

}  // namespace ambrelle::platform::SecretService
