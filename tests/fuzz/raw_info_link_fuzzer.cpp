// Property: for any record, machine map, product and text already in `link`,
// the link is exactly the one the reference model builds from the format, and
// the record's fields afterwards are exactly its own plus what set-if-absent
// adds.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzzed_product.h"
#include "link/raw_info_link.h"
#include "reference_link.h"

namespace {

using FuzzReference::Check;
using FuzzReference::Record;

KbLink::FieldMap ConsumeFields(FuzzedDataProvider& data) {
    KbLink::FieldMap fields;
    const int count = data.ConsumeIntegralInRange(0, 48);
    for (int i = 0; i < count; ++i) {
        // Mostly the library's own keys, so that set-if-absent is exercised.
        const auto key = data.ConsumeBool() ? data.ConsumeIntegralInRange<KbLink::FieldKey>(0, 20)
                                            : data.ConsumeIntegral<KbLink::FieldKey>();
        fields[key] = data.ConsumeRandomLengthString(256);
    }
    return fields;
}

// The record's fields once the machine map and the product are set where absent.
KbLink::FieldMap ExpectedFields(KbLink::FieldMap fields, const KbLink::ProductProperty& product,
                                const KbLink::FieldMap& machine) {
    for (const auto& entry : machine) fields.insert(entry);
    fields.insert({8, std::to_string(product.versionMajor) + "." + std::to_string(product.versionMinor)});
    fields.insert({9, std::to_string(product.versionBuild)});
    fields.insert({5, product.productText});
    fields.insert({10, std::to_string(product.productNumber)});
    fields.insert({18, "Log"});
    return fields;
}

std::string ExpectedQuery(const std::string& start, const KbLink::FieldMap& fields, const std::string& codes,
                          const std::u16string& log) {
    std::string text = start;
    for (const auto& [key, value] : fields) Record(text, key, value);
    if (fields.count(15) == 0) Record(text, 15, codes);
    std::string logBytes;
    for (char16_t unit : log) {
        logBytes += static_cast<char>(unit & 0xFF);
        logBytes += static_cast<char>(unit >> 8);
    }
    Record(text, 19, FuzzReference::Base64Url(logBytes));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const KbLink::FieldMap machine = ConsumeFields(data);
    KbLink::RawInfo info;
    info.fields = ConsumeFields(data);
    info.codes = data.ConsumeRandomLengthString(256);
    const KbLink::ProductProperty product = FuzzInput::ConsumeProduct(data);
    std::string link = data.ConsumeRandomLengthString(64);
    const std::size_t logUnits = data.ConsumeIntegralInRange<std::size_t>(0, 4096);
    for (std::size_t i = 0; i < logUnits && data.remaining_bytes() >= 2; ++i) {
        info.log += data.ConsumeIntegral<char16_t>();
    }

    const KbLink::FieldMap expectedFields = ExpectedFields(info.fields, product, machine);
    const std::string expectedLink = FuzzReference::Link(ExpectedQuery(link, expectedFields, info.codes, info.log));
    const KbLink::RawInfo before = info;
    KbLink::BuildLinkByRawInfo(info, link, product, machine);

    Check(link == expectedLink);
    Check(info.fields == expectedFields);
    Check(info.codes == before.codes && info.log == before.log && info.errors.size() == before.errors.size());
    return 0;
}
