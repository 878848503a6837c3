#include "visit_store.h"

#include "postgres_store.h"
#include "sqlite_store.h"

namespace KbLinkStore {
namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool IsPostgresUrl(const std::string& url) {
    return StartsWith(url, "postgresql://") || StartsWith(url, "postgres://");
}

}  // namespace

bool IsStoreUrl(const std::string& url) {
    return (StartsWith(url, "sqlite:") && url.size() > 7) || IsPostgresUrl(url);
}

std::unique_ptr<VisitStore> OpenStore(const std::string& url) {
    if (StartsWith(url, "sqlite:") && url.size() > 7) {
        return OpenSqliteStore(url.substr(7));
    }
    if (IsPostgresUrl(url)) {
        return OpenPostgresStore(url);
    }
    throw StoreError("a store is sqlite:PATH, a postgresql:// address or none");
}

}  // namespace KbLinkStore
