// What `kblink serve` does with its store options: start the recorder for
// the service, or write the CSV export and exit.
#ifndef KB_LINK_SERVICE_STORE_STORE_COMMAND_H
#define KB_LINK_SERVICE_STORE_STORE_COMMAND_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "recorder.h"

namespace KbLinkStore {

struct StoreCommandOptions {
    std::string store = "sqlite:kblink-visits.sqlite";  // in the working folder; "none" records nothing
    int retainDays = 400;
    std::size_t queueLimit = 100000;
    std::vector<std::string> exportRange;  // FROM and TO, YYYY-MM-DD; empty: no export
};

// The recorder of the store, or null for "none". Throws SchemaTooNewError
// when the store's schema is newer than this build's; a store that cannot be
// opened yet is reported and retried by the recorder.
std::shared_ptr<Recorder> StartRecorder(const StoreCommandOptions& options, std::ostream& log);

// The export to `out`; faults to `err`. The exit code.
int ExportVisits(const StoreCommandOptions& options, std::ostream& out, std::ostream& err);

}  // namespace KbLinkStore

#endif  // KB_LINK_SERVICE_STORE_STORE_COMMAND_H
