#include "link/error_link.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "error/error_blob.h"
#include "fields/field_keys.h"
#include "link/query_text.h"
#include "token/link_token.h"
#include "token/wipe.h"

namespace KbLink {
namespace {

// The product's fields as sent, in the order they are sent.
struct ProductTexts {
    std::string version;
    std::string build;
    std::string number;
};

ProductTexts FormatProduct(const ProductView& product) {
    return {FormatProductVersion(product), FormatDecimal(product.versionBuild), FormatDecimal(product.productNumber)};
}

// The records of an error's link, in the order they are sent.
template <typename Visit>
void ForEachErrorLinkRecord(const FieldMap& machineFields, const ByteBuffer& blob, const ProductTexts& texts,
                            const ProductView& product, Visit&& visit) {
    for (const auto& [key, value] : machineFields) {
        visit(key, RecordValue::Text(value));
    }
    visit(KeyErrorBlob, RecordValue::Bytes(blob.Data(), blob.Length()));
    visit(KeyProductVersion, RecordValue::Text(texts.version));
    visit(KeyProductBuild, RecordValue::Text(texts.build));
    visit(KeyProductText, RecordValue::Text(product.productText));
    visit(KeyProductExtraText, RecordValue::Text(product.productExtraText));
    visit(KeyProductNumber, RecordValue::Text(texts.number));
}

// Writes the query text into `link`, sized once for the finished link, and
// answers its length; what `link` held is dropped. The blob comes first, so that
// its length is known, and is gone before the text is sealed. A typical chain's
// blob stays on the stack; only a longer one moves to the heap.
std::size_t WriteErrorQueryText(const Common::Error& error, std::string& link, const ProductView& product,
                         const FieldMap& machineFields, ModulePathSource modulePath) {
    std::uint8_t room[TypicalErrorBlobBytes];
    const ByteBuffer blob = ErrorBlobOf(error, modulePath, ByteBuffer(room, sizeof room));
    const ProductTexts texts = FormatProduct(product);
    return WriteRecords([&](auto&& visit) { ForEachErrorLinkRecord(machineFields, blob, texts, product, visit); },
                        link, LinkStart::Dropped);
}

// Records from the head up to the first code 0, without taking references.
std::size_t CapturedRecordCount(const Common::Error& error) {
    std::size_t count = 0;
    for (const Common::ErrorNode* node = error.Head(); node != nullptr && node->code != 0; node = node->cause) {
        ++count;
    }
    return count;
}

// The product's four values as a capture stores them, in ascending key order,
// the numbers written into the record's own buffers rather than strings of their
// own. Views into itself, so it is neither copied nor moved.
class ProductValues {
public:
    struct Entry {
        FieldKey key;
        std::string_view value;
    };

    explicit ProductValues(const ProductView& product)
        : entries_{{{KeyProductText, product.productText},
                    {KeyProductVersion, Written(version_, WriteProductVersion(product, version_))},
                    {KeyProductBuild, Written(build_, WriteDecimal(product.versionBuild, build_))},
                    {KeyProductNumber, Written(number_, WriteDecimal(product.productNumber, number_))}}} {}
    ProductValues(const ProductValues&) = delete;
    ProductValues& operator=(const ProductValues&) = delete;

    const std::array<Entry, 4>& Entries() const { return entries_; }

private:
    static std::string_view Written(const char* first, const char* end) {
        return {first, static_cast<std::size_t>(end - first)};
    }

    char version_[MaxProductVersionLength];
    char build_[MaxDecimalDigits];
    char number_[MaxDecimalDigits];
    std::array<Entry, 4> entries_;
};

// Stores the values under their keys, overwriting. Each is placed just before the
// entry that follows the one placed before it: where no other key lies between
// two of them, as none of the machine's does, that is where it goes, and the map
// need not search for it.
void PlaceValues(FieldMap& fields, const std::array<ProductValues::Entry, 4>& entries) {
    auto next = fields.lower_bound(entries.front().key);
    for (const ProductValues::Entry& entry : entries) {
        next = std::next(fields.insert_or_assign(next, entry.key, entry.value));
    }
}

// Gives `text` the value with the capacity a string made from it has: copied
// into the room the text has, or made to the value's length and moved in, so
// that the entry holds the block PlaceValues would give it.
void SetText(std::string& text, std::string_view value) {
    if (value.size() <= text.capacity()) {
        text.assign(value);
    } else {
        text = std::string(value);
    }
}

// Sets the values into the entries a CaptureStart placed, walking forward from
// the first. Should one fail, the entries not yet set go again, so that
// `fields` holds what PlaceValues leaves when it fails at that value: no key
// waits with an empty value for the product's text.
void SetPlacedValues(FieldMap& fields, const std::array<ProductValues::Entry, 4>& entries) {
    auto place = fields.lower_bound(entries.front().key);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        while (place->first != entries[i].key) {
            ++place;
        }
        try {
            SetText(place->second, entries[i].value);
        } catch (...) {
            for (std::size_t unset = i; unset < entries.size(); ++unset) {
                fields.erase(entries[unset].key);
            }
            throw;
        }
    }
}

// Appends the chain's codes and entries up to its first code 0. Both grow once,
// to their final size, before anything is written, so that a failed allocation
// leaves them as they were, and each code is written straight into its room.
void AppendChain(const Common::Error& error, RawInfo& info) {
    const std::size_t records = CapturedRecordCount(error);
    if (records == 0) {
        return;
    }
    info.errors.reserve(info.errors.size() + records);
    std::string& codes = info.codes;
    const std::size_t kept = codes.size();
    // Each code takes its characters and a "+" before it, but for the first of
    // a text that was empty.
    codes.resize(kept + (Hex32Length + 1) * records - (kept == 0 ? 1 : 0));
    char* out = codes.data() + kept;
    // Each step holds its own reference: the cause's is taken before the current
    // record's is released, and the last one goes when `current` does.
    for (Common::Error current = error; current.IsPresent(); current = current.Cause()) {
        if (out != codes.data()) {
            *out++ = '+';
        }
        out = WriteHex32(current.Code(), out);
        info.errors.push_back(ErrorEntry{current.Head()->extra, current.Code()});
    }
}

}  // namespace

void BuildLinkByError(const Common::Error& error, std::string& link, const ProductView& product,
                      const FieldMap& machineFields, ModulePathSource modulePath) {
    // A failed call leaves no part of the query text behind in `link`.
    try {
        SealQueryText(link, WriteErrorQueryText(error, link, product, machineFields, modulePath));
    } catch (...) {
        WipeText(link);
        throw;
    }
}

// A failed allocation leaves `codes` and `errors` as they were and drops what
// `fields` held before; `fields` is then empty, or holds the machine's facts
// and the product's keys set before the failure, in ascending order.
void CaptureRawInfo(const Common::Error& error, RawInfo& info, const ProductView& product,
                    const FieldMap& machineFields) {
    const ProductValues values(product);
    info.fields = machineFields;
    PlaceValues(info.fields, values.Entries());
    AppendChain(error, info);
}

void CaptureRawInfo(const Common::Error& error, RawInfo& info, const ProductView& product,
                    const CaptureStart& start) {
    const ProductValues values(product);
    info.fields = start.Fields();
    SetPlacedValues(info.fields, values.Entries());
    AppendChain(error, info);
}

CaptureStart::CaptureStart(const FieldMap& machineFields) : fields_(machineFields) {
    constexpr std::string_view kEmpty;
    PlaceValues(fields_, {{{KeyProductText, kEmpty},
                           {KeyProductVersion, kEmpty},
                           {KeyProductBuild, kEmpty},
                           {KeyProductNumber, kEmpty}}});
}

}  // namespace KbLink
