// The C forms of an error chain and a product, checked and turned into the
// library's own: a chain of the ready record kind and a ProductProperty.
#ifndef KB_LINK_C_INTERFACE_C_CHAIN_H
#define KB_LINK_C_INTERFACE_C_CHAIN_H

#include <cstddef>

#include "common/error.h"
#include "kb_link.h"
#include "kb_link_c.h"

namespace KbLinkC {

// Whether `product` is present and of this header's size.
bool IsValidProduct(const kb_link_product* product) noexcept;

// Whether every record of the chain can travel whole: see the header for what
// cannot. May allocate, for the check of repeated names.
bool IsValidChain(const kb_link_error_record* chain, std::size_t count);

// The product of a valid `product`.
KbLink::ProductProperty ToProduct(const kb_link_product& product);

// The chain of a valid `chain` as records of the ready kind, parameters in the
// given order; a null handle when `count` is 0.
Common::Error ToError(const kb_link_error_record* chain, std::size_t count);

}  // namespace KbLinkC

#endif  // KB_LINK_C_INTERFACE_C_CHAIN_H
