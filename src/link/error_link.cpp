#include "link/error_link.h"

#include <iterator>
#include <string>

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

void CaptureRawInfo(const Common::Error& error, RawInfo& info, const ProductView& product,
                    const FieldMap& machineFields) {
    info.fields = machineFields;
    // The product's keys in ascending order, each placed just before the entry
    // that follows the one placed before it: where no machine key lies between
    // two of them, as none does, that is where it goes, and the map need not
    // search for it.
    FieldMap& fields = info.fields;
    auto next = fields.lower_bound(KeyProductText);
    next = std::next(fields.insert_or_assign(next, KeyProductText, std::string(product.productText)));
    next = std::next(fields.insert_or_assign(next, KeyProductVersion, FormatProductVersion(product)));
    next = std::next(fields.insert_or_assign(next, KeyProductBuild, FormatDecimal(product.versionBuild)));
    fields.insert_or_assign(next, KeyProductNumber, FormatDecimal(product.productNumber));

    // Room for the whole chain at once: each code takes 10 characters and a "+".
    const std::size_t records = CapturedRecordCount(error);
    if (records != 0) {
        info.errors.reserve(info.errors.size() + records);
        info.codes.reserve(info.codes.size() + (info.codes.empty() ? 0 : 1) + 11 * records - 1);
    }

    // Each step holds its own reference: the cause's is taken before the current
    // record's is released, and the last one goes when `current` does, also when
    // an allocation fails on the way.
    for (Common::Error current = error; current.IsPresent(); current = current.Cause()) {
        if (!info.codes.empty()) {
            info.codes += '+';
        }
        info.codes += FormatHex32(current.Code());
        info.errors.push_back(ErrorEntry{current.Head()->extra, current.Code()});
    }
}

}  // namespace KbLink
