// Property: for any error chain (codes including 0, name lists with commas and
// empty names, texts with zero units and lone surrogates, text getters returning
// null), the decoder reads back from SerializeError's blob, and from the key-11
// record of GetLinkByError, exactly the chain described here independently from
// the same input. GetRawInfoByError captures the codes up to the first record
// with code 0, every count is back afterwards and every record is destroyed once
// the last handle goes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "error/error_blob.h"
#include "kb_link_decoder.h"
#include "link/error_link.h"
#include "platform/platform.h"
#include "token/settings.h"

namespace {

using KbLinkDecoder::BlobParam;
using KbLinkDecoder::BlobRecord;

void Check(bool holds) {
    if (!holds) std::abort();
}

// What a record's getters hand out for one name. Number is the case where both
// text getters return null; NarrowAndWide checks that narrow text wins.
enum class ValueKind { Narrow, Wide, Number, NarrowAndWide };

struct FuzzValue {
    ValueKind kind = ValueKind::Number;
    std::string narrow;  // may hold zero bytes: the getter's text ends at the first
    std::u16string wide;  // may hold zero units likewise
    std::int64_t number = 0;
};

struct FuzzContent {
    std::uint32_t code = 0;
    std::uint64_t extra = 0;
    std::u16string text;
    std::string names;  // exactly what GetParamNames hands out, zero bytes included
    std::map<std::string, FuzzValue> values;
};

// The fuzz-only record kind: everything its operations return was decoded from the input.
struct FuzzRecord : Common::ErrorNode {
    FuzzContent content;
    int* live = nullptr;
};

const FuzzContent& ContentOf(const Common::ErrorNode* node) { return static_cast<const FuzzRecord*>(node)->content; }

const FuzzValue* ValueOf(const Common::ErrorNode* node, const char* name) {
    const auto found = ContentOf(node).values.find(name);
    return found != ContentOf(node).values.end() ? &found->second : nullptr;
}

void FuzzDestroy(Common::ErrorNode* node) {
    auto* record = static_cast<FuzzRecord*>(node);
    --*record->live;
    delete record;
}

Common::ErrorNode* FuzzClone(const Common::ErrorNode* node) {
    auto copy = std::make_unique<FuzzRecord>(*static_cast<const FuzzRecord*>(node));
    copy->refCount = 1;
    copy->cause = nullptr;
    ++*copy->live;
    return copy.release();
}

void FuzzGetText(std::u16string& text, const Common::ErrorNode* node) { text = ContentOf(node).text; }

std::int64_t FuzzGetIntParam(const Common::ErrorNode* node, const char* name) {
    const FuzzValue* value = ValueOf(node, name);
    return value != nullptr ? value->number : 0;
}

const char* FuzzGetAnsiParam(const Common::ErrorNode* node, const char* name) {
    const FuzzValue* value = ValueOf(node, name);
    const bool narrow = value != nullptr && (value->kind == ValueKind::Narrow || value->kind == ValueKind::NarrowAndWide);
    return narrow ? value->narrow.c_str() : nullptr;
}

const char16_t* FuzzGetWideParam(const Common::ErrorNode* node, const char* name) {
    const FuzzValue* value = ValueOf(node, name);
    const bool wide = value != nullptr && (value->kind == ValueKind::Wide || value->kind == ValueKind::NarrowAndWide);
    return wide ? value->wide.c_str() : nullptr;
}

const char* FuzzGetParamNames(const Common::ErrorNode* node) { return ContentOf(node).names.c_str(); }

constexpr Common::ErrorOps kFuzzOps{FuzzDestroy,      FuzzClone,        FuzzGetText,      FuzzGetIntParam,
                                    FuzzGetAnsiParam, FuzzGetWideParam, FuzzGetParamNames};

// ---- The input ----

// Zeros and surrogate halves are frequent, so that every input meets them.
char16_t ConsumeUnit(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange(0, 7)) {
        case 0: return 0;
        case 1: return static_cast<char16_t>(0xD800 | (data.ConsumeIntegral<std::uint16_t>() & 0x3FF));
        case 2: return static_cast<char16_t>(0xDC00 | (data.ConsumeIntegral<std::uint16_t>() & 0x3FF));
        case 3: return data.ConsumeIntegralInRange<char16_t>(0x20, 0x7E);
        default: return data.ConsumeIntegral<char16_t>();
    }
}

std::u16string ConsumeUnits(FuzzedDataProvider& data, std::size_t maxUnits) {
    std::u16string units(data.ConsumeIntegralInRange<std::size_t>(0, maxUnits), u'\0');
    for (char16_t& unit : units) unit = ConsumeUnit(data);
    return units;
}

std::string ConsumeName(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange(0, 7)) {
        case 0: return "";
        case 1: return "$module";
        default: return data.ConsumeRandomLengthString(8);
    }
}

// The pieces joined by commas; pieces may be empty or hold commas and zero bytes themselves.
std::string ConsumeNameList(FuzzedDataProvider& data) {
    std::string names;
    const int pieces = data.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < pieces; ++i) {
        if (i != 0) names += ',';
        names += ConsumeName(data);
    }
    return names;
}

// The names the list holds as the host hands it out (up to its first zero byte),
// split at every comma, empty ones skipped.
std::vector<std::string> SplitNames(const std::string& list) {
    const std::string visible = list.substr(0, list.find('\0'));
    std::vector<std::string> names;
    std::string name;
    for (char c : visible + ',') {
        if (c != ',') {
            name += c;
        } else if (!name.empty()) {
            names.push_back(name);
            name.clear();
        }
    }
    return names;
}

FuzzValue ConsumeValue(FuzzedDataProvider& data) {
    FuzzValue value;
    value.kind = static_cast<ValueKind>(data.ConsumeIntegralInRange(0, 3));
    value.narrow = data.ConsumeRandomLengthString(16);
    value.wide = ConsumeUnits(data, 16);
    value.number = data.ConsumeIntegral<std::int64_t>();
    return value;
}

FuzzContent ConsumeContent(FuzzedDataProvider& data) {
    FuzzContent content;
    switch (data.ConsumeIntegralInRange(0, 3)) {
        case 0: content.code = 0; break;
        case 3: content.code = data.ConsumeIntegral<std::uint32_t>(); break;
        default: content.code = data.ConsumeIntegralInRange<std::uint32_t>(1, 255); break;
    }
    content.extra = data.ConsumeIntegral<std::uint64_t>();
    content.text = ConsumeUnits(data, 24);
    content.names = ConsumeNameList(data);
    for (const std::string& name : SplitNames(content.names)) {
        if (content.values.count(name) == 0) content.values.emplace(name, ConsumeValue(data));
    }
    return content;
}

// Built from the last record to the head; each record owns one reference to its cause.
Common::Error MakeChain(const std::vector<FuzzContent>& contents, int& live) {
    Common::Error chain;
    for (auto content = contents.rbegin(); content != contents.rend(); ++content) {
        auto record = std::make_unique<FuzzRecord>();
        record->refCount = 1;
        record->code = content->code;
        record->extra = content->extra;
        record->ops = &kFuzzOps;
        record->content = *content;
        record->live = &live;
        record->cause = chain.Detach();
        ++live;
        chain = Common::Error(record.release());
    }
    return chain;
}

// ---- The expected chain, written from the blob's definition ----

// Each unit on its own, up to the first zero unit; surrogate halves are not paired.
std::string ReferenceUtf8(const std::u16string& units) {
    std::string out;
    for (char16_t unit : units) {
        if (unit == 0) break;
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | (unit >> 6));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

BlobParam ExpectedParam(const std::string& name, const FuzzValue& value) {
    switch (value.kind) {
        case ValueKind::Narrow:
        case ValueKind::NarrowAndWide: return {name, 'A', value.narrow.substr(0, value.narrow.find('\0')), 0};
        case ValueKind::Wide: return {name, 'W', ReferenceUtf8(value.wide), 0};
        case ValueKind::Number: break;
    }
    return {name, 'N', "", value.number};
}

std::vector<BlobRecord> ExpectedChain(const std::vector<FuzzContent>& contents, const std::u16string& modulePath) {
    std::vector<BlobRecord> records;
    for (const FuzzContent& content : contents) {
        BlobRecord record{content.code, content.extra, ReferenceUtf8(content.text), {}};
        bool namesModule = false;
        for (const std::string& name : SplitNames(content.names)) {
            record.params.push_back(ExpectedParam(name, content.values.at(name)));
            namesModule = namesModule || name == "$module";
        }
        if (records.empty() && !namesModule) {
            record.params.push_back({"$module", 'W', ReferenceUtf8(modulePath), 0});
        }
        records.push_back(record);
    }
    return records;
}

// ---- The checks ----

std::u16string fuzzModulePath;
std::u16string FuzzModulePath() { return fuzzModulePath; }

const KbLink::FieldMap kMachine{{1, "Windows"}, {2, "64"}, {4, "0x0409"}, {14, "6B29FC40-CA47-4067-B31D-00DD010662DA"}};

void Record(std::string& text, unsigned long key, const std::string& value) {
    if (!value.empty()) text += std::to_string(key) + "=\"" + value + "\";";
}

void CheckBlob(const Common::Error& error, const std::vector<FuzzContent>& contents) {
    const KbLink::ByteBuffer blob = KbLink::SerializeError(error, FuzzModulePath);
    const std::string bytes(reinterpret_cast<const char*>(blob.Data()), blob.Length());
    if (contents.empty()) {
        Check(bytes == "\x01");
        return;
    }
    Check(KbLinkDecoder::ParseErrorBlob(bytes) == ExpectedChain(contents, fuzzModulePath));
}

// The query text is the machine records, the key-11 record when the head's code is
// not 0, then the product records. The blob's value has no quote in it, so it ends
// at the first `";` after its opening.
void CheckLink(const Common::Error& error, const std::vector<FuzzContent>& contents,
               const KbLink::ProductProperty& product) {
    std::string link;
    KbLink::BuildLinkByError(error, link, product, kMachine);
    const std::string key(reinterpret_cast<const char*>(KbLink::LinkKey), KbLink::LinkKeySize);
    Check(link.compare(0, KbLink::BaseUrl.size(), KbLink::BaseUrl) == 0);
    const std::string query = KbLinkDecoder::DecryptToken(std::string_view(link).substr(KbLink::BaseUrl.size()), key);

    std::string prefix;
    for (const auto& [fieldKey, value] : kMachine) Record(prefix, fieldKey, value);
    std::string suffix;
    Record(suffix, 8, std::to_string(product.versionMajor) + "." + std::to_string(product.versionMinor));
    Record(suffix, 9, std::to_string(product.versionBuild));
    Record(suffix, 5, product.productText);
    Record(suffix, 6, product.productExtraText);
    Record(suffix, 10, std::to_string(product.productNumber));

    if (contents.empty() || contents.front().code == 0) {
        Check(query == prefix + suffix);
        return;
    }
    const std::string opening = prefix + "11=\"";
    Check(query.compare(0, opening.size(), opening) == 0);
    const std::size_t end = query.find("\";", opening.size());
    Check(end != std::string::npos);
    Check(query.compare(end + 2, std::string::npos, suffix) == 0);
    const std::string value = query.substr(opening.size(), end - opening.size());
    Check(KbLinkDecoder::DecodeErrorBlob(value) == ExpectedChain(contents, KbLink::Platform::GetModulePath()));
}

void CheckCapture(const Common::Error& error, const std::vector<FuzzContent>& contents,
                  const KbLink::ProductProperty& product) {
    KbLink::RawInfo info;
    KbLink::CaptureRawInfo(error, info, product, kMachine);
    std::string codes;
    std::size_t captured = 0;
    for (; captured < contents.size() && contents[captured].code != 0; ++captured) {
        static const char digits[] = "0123456789ABCDEF";
        if (!codes.empty()) codes += '+';
        codes += "0x";
        for (int shift = 28; shift >= 0; shift -= 4) codes += digits[(contents[captured].code >> shift) & 0xF];
        Check(info.errors.size() > captured && info.errors[captured].code == contents[captured].code &&
              info.errors[captured].extra == contents[captured].extra);
    }
    Check(info.codes == codes && info.errors.size() == captured);
}

// Only the chain's own references remain: the handle's to the head and each
// record's to its cause.
void CheckCounts(const Common::Error& error) {
    for (const Common::ErrorNode* node = error.Head(); node != nullptr; node = node->cause) {
        Check(node->refCount == 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    fuzzModulePath = ConsumeUnits(data, 16);
    KbLink::ProductProperty product;
    product.versionMajor = data.ConsumeIntegral<std::uint32_t>();
    product.versionMinor = data.ConsumeIntegral<std::uint32_t>();
    product.versionBuild = data.ConsumeIntegral<std::uint32_t>();
    product.productNumber = data.ConsumeIntegral<std::uint32_t>();
    product.productText = data.ConsumeRandomLengthString(16);
    product.productExtraText = data.ConsumeRandomLengthString(16);
    std::vector<FuzzContent> contents(data.ConsumeIntegralInRange(0, 6));
    for (FuzzContent& content : contents) content = ConsumeContent(data);

    int live = 0;
    {
        const Common::Error error = MakeChain(contents, live);
        CheckBlob(error, contents);
        CheckLink(error, contents, product);
        CheckCapture(error, contents, product);
        CheckCounts(error);
    }
    Check(live == 0);
    return 0;
}
