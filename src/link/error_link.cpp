#include "link/error_link.h"

#include "error/error_blob.h"
#include "fields/field_keys.h"
#include "link/query_text.h"
#include "token/base64url.h"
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

ProductTexts FormatProduct(const ProductProperty& product) {
    return {FormatProductVersion(product), FormatDecimal(product.versionBuild), FormatDecimal(product.productNumber)};
}

std::size_t QueryTextLength(const FieldMap& machineFields, std::uint32_t blobLength, const ProductTexts& texts,
                            const ProductProperty& product) {
    std::size_t length = 0;
    for (const auto& [key, value] : machineFields) {
        length += FieldLength(key, value.size());
    }
    return length + FieldLength(KeyErrorBlob, Base64UrlLength(blobLength)) +
           FieldLength(KeyProductVersion, texts.version.size()) + FieldLength(KeyProductBuild, texts.build.size()) +
           FieldLength(KeyProductText, product.productText.size()) +
           FieldLength(KeyProductExtraText, product.productExtraText.size()) +
           FieldLength(KeyProductNumber, texts.number.size());
}

// The key-11 record, written straight from the blob's bytes.
void AppendErrorBlobField(const ByteBuffer& blob, std::string& link) {
    if (blob.Length() == 0) {
        return;
    }
    OpenField(KeyErrorBlob, link);
    AppendBase64Url(blob.Data(), blob.Length(), link);
    CloseField(link);
}

// Writes the query text into `link`, sized once for the finished link. The blob
// comes first, so that its length is known, and is gone before the text is sealed.
void WriteErrorQueryText(const Common::Error& error, std::string& link, const ProductProperty& product,
                         const FieldMap& machineFields, ModulePathSource modulePath) {
    const ByteBuffer blob = ErrorBlobOf(error, modulePath);
    const ProductTexts texts = FormatProduct(product);
    link.clear();
    ReserveForLink(link, QueryTextLength(machineFields, blob.Length(), texts, product));
    for (const auto& [key, value] : machineFields) {
        AppendField(key, value, link);
    }
    AppendErrorBlobField(blob, link);
    AppendField(KeyProductVersion, texts.version, link);
    AppendField(KeyProductBuild, texts.build, link);
    AppendField(KeyProductText, product.productText, link);
    AppendField(KeyProductExtraText, product.productExtraText, link);
    AppendField(KeyProductNumber, texts.number, link);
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

void BuildLinkByError(const Common::Error& error, std::string& link, const ProductProperty& product,
                      const FieldMap& machineFields, ModulePathSource modulePath) {
    // A failed call leaves no part of the query text behind in `link`.
    try {
        WriteErrorQueryText(error, link, product, machineFields, modulePath);
        SealLink(link);
    } catch (...) {
        WipeText(link);
        throw;
    }
}

void CaptureRawInfo(const Common::Error& error, RawInfo& info, const ProductProperty& product,
                    const FieldMap& machineFields) {
    info.fields = machineFields;
    info.fields[KeyProductVersion] = FormatProductVersion(product);
    info.fields[KeyProductBuild] = FormatDecimal(product.versionBuild);
    info.fields[KeyProductText] = product.productText;
    info.fields[KeyProductNumber] = FormatDecimal(product.productNumber);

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
