// Error chains and products in their C form, shared by the C interface tests,
// with the same inputs built the C++ way for the operations to compare with.
#ifndef KB_LINK_TESTS_C_INTERFACE_C_CHAINS_H
#define KB_LINK_TESTS_C_INTERFACE_C_CHAINS_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "kb_link.h"
#include "kb_link_c.h"

namespace KbLinkCTest {

// One chain with storage for everything its C records point at.
struct CChain {
    std::string name;
    std::vector<std::u16string> descriptions;
    std::vector<std::vector<std::uint16_t>> descriptionUnits;  // what the C records point at
    std::vector<std::vector<kb_link_param>> params;
    std::vector<kb_link_error_record> records;

    const kb_link_error_record* data() const { return records.empty() ? nullptr : records.data(); }
};

// Chains from no error to three records with every kind of parameter, texts
// that are not ASCII, a lone surrogate, a record with "$module" of its own,
// records of 24 parameters with a value of 900 units.
const std::vector<CChain>& Chains();

// The same chain as records of the ready kind.
Common::Error ToCxxError(const CChain& chain);

// A product with every member set, and one whose texts are null.
kb_link_product FullProduct();
kb_link_product BareProduct();
KbLink::ProductProperty ToCxxProduct(const kb_link_product& product);

}  // namespace KbLinkCTest

#endif  // KB_LINK_TESTS_C_INTERFACE_C_CHAINS_H
