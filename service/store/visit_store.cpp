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

std::string VisitCountStatement(VisitCount by, bool ofCode) {
    const char* name = "all";
    switch (by) {
        case VisitCount::All: name = "all"; break;
        case VisitCount::ByCode: name = "code"; break;
        case VisitCount::ByDay: name = "day"; break;
        case VisitCount::ByVersion: name = "version"; break;
        case VisitCount::ByCodeVersion: name = "code_version"; break;
        case VisitCount::ByOs: name = "os"; break;
        case VisitCount::ByLanguage: name = "language"; break;
        case VisitCount::ByEdition: name = "edition"; break;
        case VisitCount::ByChain: name = "chain"; break;
    }
    return std::string("count_by_") + name + (ofCode ? "_of_code" : "");
}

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
