// Handing the bytes over, which only the tests do; only kb_link_internal
// holds this file.
#include "error/byte_buffer.h"

#include <utility>

namespace KbLink {

std::unique_ptr<std::uint8_t[]> ByteBuffer::Release() noexcept {
    if (bytes_ == nullptr) {
        return nullptr;
    }
    room_ = nullptr;
    length_ = 0;
    capacity_ = 0;
    return std::move(bytes_);
}

}  // namespace KbLink
