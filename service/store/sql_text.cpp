#include "sql_text.h"

#include <stdexcept>

namespace KbLinkStore {

std::string SqlSection(std::string_view file, std::string_view name) {
    const std::string marker = "-- name: " + std::string(name) + "\n";
    std::size_t start = file.find(marker);
    while (start != std::string_view::npos && start != 0 && file[start - 1] != '\n') {
        start = file.find(marker, start + 1);
    }
    if (start == std::string_view::npos) {
        throw std::logic_error("no SQL section " + std::string(name));
    }
    start += marker.size();
    const std::size_t end = std::min(file.find("\n-- name: ", start), file.size());
    return std::string(file.substr(start, end - start));
}

}  // namespace KbLinkStore
