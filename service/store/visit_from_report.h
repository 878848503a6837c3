// From what the route decided and the link's report to the visit the store
// keeps. Only the fields listed in Visit are read; the token, descriptions,
// parameters, the log and the firmware texts never leave the report.
#ifndef KB_LINK_SERVICE_STORE_VISIT_FROM_REPORT_H
#define KB_LINK_SERVICE_STORE_VISIT_FROM_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "kb_link_decoder.h"
#include "visit.h"

namespace KbLinkStore {

// Codes as the record's codes text: 0x and eight upper-case digits, joined by "+".
std::string CodesText(const std::vector<std::uint32_t>& codes);

// A visit on its way to the store. The instance ID and the SHA-256 of the
// link's text travel with it only as far as the writer, which replaces them
// by the run hash and the link digest of the visit's day.
struct PendingVisit {
    Visit visit;
    std::int64_t at = 0;  // Unix seconds of the visit
    std::string instanceId;
    std::string linkHash;  // LinkTextHash of the link's decrypted text; empty for a damaged link
};

// A damaged link keeps only its hour and outcome; `report` is then null.
PendingVisit VisitFromReport(const KbLinkDecoder::LinkReport* report, Outcome outcome, const std::string& article,
                             std::int64_t now);

}  // namespace KbLinkStore

#endif  // KB_LINK_SERVICE_STORE_VISIT_FROM_REPORT_H
