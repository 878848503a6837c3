// The SQLite store: one file, with its write-ahead log beside it.
#ifndef KB_LINK_SERVICE_STORE_SQLITE_STORE_H
#define KB_LINK_SERVICE_STORE_SQLITE_STORE_H

#include <memory>
#include <string>

#include "visit_store.h"

namespace KbLinkStore {

// Opens or creates the file and its schema. Throws StoreError.
std::unique_ptr<VisitStore> OpenSqliteStore(const std::string& path);

}  // namespace KbLinkStore

#endif  // KB_LINK_SERVICE_STORE_SQLITE_STORE_H
