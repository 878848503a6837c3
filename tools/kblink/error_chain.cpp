#include "error_chain.h"

#include "common/error_record.h"

namespace KbLinkTool {

Common::Error BuildErrorChain(const std::vector<KbLinkRecord::ErrorRecordInput>& chain) {
    // A record holds its cause, so the chain is built from its end.
    Common::Error error;
    for (auto record = chain.rbegin(); record != chain.rend(); ++record) {
        error = Common::MakeError(record->code, record->text, record->parameters, error, record->extra);
    }
    return error;
}

}  // namespace KbLinkTool
