// The one exception of the JSON documents' readers.
#ifndef KB_LINK_RECORD_JSON_FORMAT_ERROR_H
#define KB_LINK_RECORD_JSON_FORMAT_ERROR_H

#include <stdexcept>
#include <string>

namespace KbLinkRecord {

// A document that is not JSON or does not have the documented form. The
// message names the member at fault, for example "fields.12".
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace KbLinkRecord

#endif  // KB_LINK_RECORD_JSON_FORMAT_ERROR_H
