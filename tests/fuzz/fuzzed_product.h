// The product of a fuzz input, read by every target in the same order.
#ifndef KB_LINK_TESTS_FUZZ_FUZZED_PRODUCT_H
#define KB_LINK_TESTS_FUZZ_FUZZED_PRODUCT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "kb_link.h"

namespace FuzzInput {

inline KbLink::ProductProperty ConsumeProduct(FuzzedDataProvider& data) {
    KbLink::ProductProperty product;
    product.versionMajor = data.ConsumeIntegral<std::uint32_t>();
    product.versionMinor = data.ConsumeIntegral<std::uint32_t>();
    product.versionBuild = data.ConsumeIntegral<std::uint32_t>();
    product.productNumber = data.ConsumeIntegral<std::uint32_t>();
    product.productText = data.ConsumeRandomLengthString(64);
    product.productExtraText = data.ConsumeRandomLengthString(64);
    return product;
}

}  // namespace FuzzInput

#endif  // KB_LINK_TESTS_FUZZ_FUZZED_PRODUCT_H
