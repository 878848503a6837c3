// Whether a host's UTF-16 text holds a zero unit, where the link would end it.
#ifndef KB_LINK_C_INTERFACE_ZERO_UNITS_H
#define KB_LINK_C_INTERFACE_ZERO_UNITS_H

#include <cstddef>
#include <cstdint>

namespace KbLinkC {

// Every one of the `length` units is read; `units` may be null only when
// `length` is 0.
bool HoldsZeroUnit(const std::uint16_t* units, std::size_t length) noexcept;

}  // namespace KbLinkC

#endif  // KB_LINK_C_INTERFACE_ZERO_UNITS_H
