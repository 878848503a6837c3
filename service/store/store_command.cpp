#include "store_command.h"

#include <signal.h>

#include <filesystem>

#include "csv_export.h"

namespace KbLinkStore {

std::shared_ptr<Recorder> StartRecorder(const StoreCommandOptions& options, std::ostream& log) {
    if (options.store == "none") {
        return nullptr;
    }
    // A file that reaches the process's file-size limit must fail the write
    // (SQLite then reports the disk full) instead of ending the service.
    signal(SIGXFSZ, SIG_IGN);
    RecorderOptions recorder;
    recorder.retainDays = options.retainDays;
    recorder.queueLimit = options.queueLimit;
    const std::string url = options.store;
    return std::make_shared<Recorder>([url] { return OpenStore(url); }, recorder, SystemClock, log);
}

int ExportVisits(const StoreCommandOptions& options, std::ostream& out, std::ostream& err) {
    const std::optional<std::int64_t> from = ParseDayText(options.exportRange.at(0));
    const std::optional<std::int64_t> to = ParseDayText(options.exportRange.at(1));
    if (!from || !to || *from > *to) {
        err << "kblink serve: --export-visits takes two days FROM TO as YYYY-MM-DD, FROM not after TO\n";
        return 2;
    }
    if (options.store == "none") {
        err << "kblink serve: --export-visits reads the --store, which is none\n";
        return 2;
    }
    // An export reads a store; it never makes an empty one where none was.
    if (options.store.rfind("sqlite:", 0) == 0 && !std::filesystem::exists(options.store.substr(7))) {
        err << "kblink serve: store: no SQLite file " << options.store.substr(7) << '\n';
        return 1;
    }
    try {
        const std::unique_ptr<VisitStore> store = OpenStore(options.store);
        WriteVisitsCsv(*store, *from, *to, out);
    } catch (const StoreError& error) {
        err << "kblink serve: store: " << error.what() << '\n';
        return 1;
    }
    out.flush();
    return out ? 0 : 1;
}

}  // namespace KbLinkStore
