// `kblink serve --export-visits FROM TO`: the visits of a range of UTC days
// as CSV (RFC 4180: a header line, CRLF line ends, a field in double quotes
// when it holds a comma, a quote or a line break, a quote in it doubled).
#ifndef KB_LINK_SERVICE_STORE_CSV_EXPORT_H
#define KB_LINK_SERVICE_STORE_CSV_EXPORT_H

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "visit_store.h"

namespace KbLinkStore {

// One field as RFC 4180 writes it.
std::string CsvField(std::string_view text);

// The visits of the days fromDay to toDay, both included. Returns how many.
std::int64_t WriteVisitsCsv(VisitStore& store, std::int64_t fromDay, std::int64_t toDay, std::ostream& out);

}  // namespace KbLinkStore

#endif  // KB_LINK_SERVICE_STORE_CSV_EXPORT_H
