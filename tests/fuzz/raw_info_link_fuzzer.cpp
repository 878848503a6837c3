// Property: for any record, machine map, product and text already in `link`, the
// decrypted token is exactly the query text built here independently.
#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <string>

#include "link/raw_info_link.h"
#include "kb_link_decoder.h"
#include "token/settings.h"

namespace {

KbLink::FieldMap ConsumeFields(FuzzedDataProvider& data) {
    KbLink::FieldMap fields;
    const int count = data.ConsumeIntegralInRange(0, 24);
    for (int i = 0; i < count; ++i) {
        // Mostly the library's own keys, so that set-if-absent is exercised.
        const auto key = data.ConsumeBool() ? data.ConsumeIntegralInRange<KbLink::FieldKey>(0, 20)
                                            : data.ConsumeIntegral<KbLink::FieldKey>();
        fields[key] = data.ConsumeRandomLengthString(64);
    }
    return fields;
}

std::string ReferenceBase64Url(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

void Record(std::string& text, unsigned long key, const std::string& value) {
    if (!value.empty()) text += std::to_string(key) + "=\"" + value + "\";";
}

std::string ExpectedQuery(const std::string& start, KbLink::FieldMap fields, const std::string& codes,
                          const std::u16string& log, const KbLink::ProductProperty& product,
                          const KbLink::FieldMap& machine) {
    for (const auto& entry : machine) fields.insert(entry);
    fields.insert({8, std::to_string(product.versionMajor) + "." + std::to_string(product.versionMinor)});
    fields.insert({9, std::to_string(product.versionBuild)});
    fields.insert({5, product.productText});
    fields.insert({10, std::to_string(product.productNumber)});
    fields.insert({18, "Log"});

    std::string text = start;
    for (const auto& [key, value] : fields) Record(text, key, value);
    if (fields.count(15) == 0) Record(text, 15, codes);
    std::string logBytes;
    for (char16_t unit : log) {
        logBytes += static_cast<char>(unit & 0xFF);
        logBytes += static_cast<char>(unit >> 8);
    }
    Record(text, 19, ReferenceBase64Url(logBytes));
    return text;
}

std::string StripTrailingZeros(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const KbLink::FieldMap machine = ConsumeFields(data);
    KbLink::RawInfo info;
    info.fields = ConsumeFields(data);
    info.codes = data.ConsumeRandomLengthString(64);
    KbLink::ProductProperty product;
    product.versionMajor = data.ConsumeIntegral<std::uint32_t>();
    product.versionMinor = data.ConsumeIntegral<std::uint32_t>();
    product.versionBuild = data.ConsumeIntegral<std::uint32_t>();
    product.productNumber = data.ConsumeIntegral<std::uint32_t>();
    product.productText = data.ConsumeRandomLengthString(32);
    std::string link = data.ConsumeRandomLengthString(64);
    const std::size_t logUnits = data.ConsumeIntegralInRange<std::size_t>(0, 2048);
    for (std::size_t i = 0; i < logUnits && data.remaining_bytes() >= 2; ++i) {
        info.log += data.ConsumeIntegral<char16_t>();
    }

    const std::string expected = ExpectedQuery(link, info.fields, info.codes, info.log, product, machine);
    KbLink::BuildLinkByRawInfo(info, link, product, machine);

    if (link.empty() != expected.empty()) {
        std::abort();
    }
    if (link.empty()) return 0;
    const std::string key(reinterpret_cast<const char*>(KbLink::LinkKey), KbLink::LinkKeySize);
    if (link.compare(0, KbLink::BaseUrl.size(), KbLink::BaseUrl) != 0 ||
        KbLinkDecoder::DecryptToken(link.substr(KbLink::BaseUrl.size()), key) != StripTrailingZeros(expected)) {
        std::abort();
    }
    return 0;
}
