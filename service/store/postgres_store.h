// The PostgreSQL store: one database that several service instances share,
// each with its own connection.
#ifndef KB_LINK_SERVICE_STORE_POSTGRES_STORE_H
#define KB_LINK_SERVICE_STORE_POSTGRES_STORE_H

#include <memory>
#include <string>

#include "visit_store.h"

namespace KbLinkStore {

// Connects with a libpq connection URI and creates or migrates the schema.
// Throws StoreError.
std::unique_ptr<VisitStore> OpenPostgresStore(const std::string& uri);

}  // namespace KbLinkStore

#endif  // KB_LINK_SERVICE_STORE_POSTGRES_STORE_H
