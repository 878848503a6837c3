// Properties, against a reference model written from the formats here: for any
// error chain (dozens of records, codes including 0, name lists with commas and
// empty names, long names and texts with zero units and lone surrogates, text
// getters returning null)
// - SerializeError writes exactly the blob the model writes;
// - the link of BuildLinkByError is exactly the model's link, `$module` naming
//   the same fuzzed path as the blob's;
// - CaptureRawInfo, from the machine facts and from the fields a CaptureStart
//   made ready over them, leaves exactly the model's fields, and appends the
//   codes up to the first record with code 0;
// - during every call each count is the chain's own (the host operations look
//   at them while they are called), afterwards too, and every record is
//   destroyed once the last handle goes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "error/error_blob.h"
#include "fuzzed_product.h"
#include "link/error_link.h"
#include "reference_link.h"

namespace {

using FuzzReference::Check;

// The chain of the call under way, for the host operations to look at.
struct CallUnderWay {
    const Common::ErrorNode* head = nullptr;
    const int* live = nullptr;
    int records = 0;
};
CallUnderWay callUnderWay;

// Only the chain's own references: the handle's to the head and each record's
// to its cause; nothing destroyed.
void CheckCountsNow() {
    for (const Common::ErrorNode* node = callUnderWay.head; node != nullptr; node = node->cause) {
        Check(node->refCount == 1);
    }
    Check(callUnderWay.live == nullptr || *callUnderWay.live == callUnderWay.records);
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
    CheckCountsNow();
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

void FuzzGetText(std::u16string& text, const Common::ErrorNode* node) {
    CheckCountsNow();
    text = ContentOf(node).text;
}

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

const char* FuzzGetParamNames(const Common::ErrorNode* node) {
    CheckCountsNow();
    return ContentOf(node).names.c_str();
}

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
        default: return data.ConsumeRandomLengthString(64);
    }
}

// The pieces joined by commas; pieces may be empty or hold commas and zero bytes themselves.
std::string ConsumeNameList(FuzzedDataProvider& data) {
    std::string names;
    const int pieces = data.ConsumeIntegralInRange(0, 12);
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
    value.narrow = data.ConsumeRandomLengthString(200);
    value.wide = ConsumeUnits(data, 200);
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
    content.text = ConsumeUnits(data, 300);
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

void AppendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void AppendExpectedParam(std::string& blob, const std::string& name, const FuzzValue& value) {
    blob += name;
    blob += '\0';
    switch (value.kind) {
        case ValueKind::Narrow:
        case ValueKind::NarrowAndWide:
            blob += 'A';
            blob += value.narrow.substr(0, value.narrow.find('\0'));
            blob += '\0';
            return;
        case ValueKind::Wide:
            blob += 'W';
            blob += ReferenceUtf8(value.wide);
            blob += '\0';
            return;
        case ValueKind::Number:
            blob += 'N';
            AppendLittleEndian(blob, static_cast<std::uint64_t>(value.number), 8);
            return;
    }
}

// The blob: the format byte, then per record the code (4 bytes), extra (8), the
// text and its zero, the parameters, the module parameter in the head unless
// the head names one itself, and an empty name.
std::string ExpectedBlob(const std::vector<FuzzContent>& contents, const std::string& moduleUtf8) {
    std::string blob = "\x01";
    bool moduleDone = false;
    for (const FuzzContent& content : contents) {
        AppendLittleEndian(blob, content.code, 4);
        AppendLittleEndian(blob, content.extra, 8);
        blob += ReferenceUtf8(content.text);
        blob += '\0';
        for (const std::string& name : SplitNames(content.names)) {
            AppendExpectedParam(blob, name, content.values.at(name));
            moduleDone = moduleDone || name == "$module";
        }
        if (!moduleDone) {
            blob += std::string("$module\0W", 9) + moduleUtf8 + '\0';
            moduleDone = true;
        }
        blob += '\0';
    }
    return blob;
}

// ---- The checks ----

std::u16string fuzzModulePath;
std::u16string_view FuzzModulePath() { return fuzzModulePath; }

const KbLink::FieldMap kMachine{{1, "Windows"}, {2, "64"}, {4, "0x0409"}, {14, "6B29FC40-CA47-4067-B31D-00DD010662DA"}};

void CheckBlob(const Common::Error& error, const std::vector<FuzzContent>& contents) {
    const KbLink::ByteBuffer blob = KbLink::SerializeError(error, FuzzModulePath);
    const std::string bytes(reinterpret_cast<const char*>(blob.Data()), blob.Length());
    Check(bytes == (contents.empty() ? std::string("\x01") : ExpectedBlob(contents, ReferenceUtf8(fuzzModulePath))));
}

// The machine records, the key-11 record when the head's code is not 0, then
// the product records.
void CheckLink(const Common::Error& error, const std::vector<FuzzContent>& contents,
               const KbLink::ProductProperty& product) {
    std::string query;
    for (const auto& [key, value] : kMachine) FuzzReference::Record(query, key, value);
    if (!contents.empty() && contents.front().code != 0) {
        FuzzReference::Record(query, 11, FuzzReference::Base64Url(ExpectedBlob(contents, ReferenceUtf8(fuzzModulePath))));
    }
    FuzzReference::Record(query, 8, std::to_string(product.versionMajor) + "." + std::to_string(product.versionMinor));
    FuzzReference::Record(query, 9, std::to_string(product.versionBuild));
    FuzzReference::Record(query, 5, product.productText);
    FuzzReference::Record(query, 6, product.productExtraText);
    FuzzReference::Record(query, 10, std::to_string(product.productNumber));

    std::string link = "left over";
    KbLink::BuildLinkByError(error, link, product, kMachine, FuzzModulePath);
    Check(link == FuzzReference::Link(query));
}

// The fields a CaptureStart made ready over the machine facts, as the exported
// operation starts from them.
const KbLink::CaptureStart& StartOverMachine() {
    static const KbLink::CaptureStart start(kMachine);
    return start;
}

// A record that already holds fields, codes and entries: the fields are
// replaced, the codes and entries appended to, by a capture from the machine
// facts and by one from the fields made ready over them.
void CheckCapture(const Common::Error& error, const std::vector<FuzzContent>& contents,
                  const KbLink::ProductProperty& product, const std::string& oldCodes) {
    KbLink::FieldMap fields = kMachine;
    fields[8] = std::to_string(product.versionMajor) + "." + std::to_string(product.versionMinor);
    fields[9] = std::to_string(product.versionBuild);
    fields[5] = product.productText;
    fields[10] = std::to_string(product.productNumber);
    std::string codes = oldCodes;
    std::vector<KbLink::ErrorEntry> errors = {{7, 7}};
    for (std::size_t i = 0; i < contents.size() && contents[i].code != 0; ++i) {
        if (!codes.empty()) codes += '+';
        codes += FuzzReference::Hex(contents[i].code, 8);
        errors.push_back({contents[i].extra, contents[i].code});
    }

    for (const bool fromStart : {false, true}) {
        KbLink::RawInfo info;
        info.fields = {{3, "old"}, {6, "old"}, {11, "old"}, {99, "old"}};
        info.codes = oldCodes;
        info.errors.push_back({7, 7});
        info.log = u"log";
        if (fromStart) {
            KbLink::CaptureRawInfo(error, info, product, StartOverMachine());
        } else {
            KbLink::CaptureRawInfo(error, info, product, kMachine);
        }
        Check(info.fields == fields && info.codes == codes && info.log == u"log");
        Check(info.errors.size() == errors.size());
        for (std::size_t i = 0; i < errors.size(); ++i) {
            Check(info.errors[i].code == errors[i].code && info.errors[i].extra == errors[i].extra);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    fuzzModulePath = ConsumeUnits(data, 64);
    const KbLink::ProductProperty product = FuzzInput::ConsumeProduct(data);
    const std::string oldCodes = data.ConsumeRandomLengthString(32);
    std::vector<FuzzContent> contents(data.ConsumeIntegralInRange(0, 40));
    for (FuzzContent& content : contents) content = ConsumeContent(data);

    int live = 0;
    {
        const Common::Error error = MakeChain(contents, live);
        callUnderWay = {error.Head(), &live, static_cast<int>(contents.size())};
        CheckBlob(error, contents);
        CheckLink(error, contents, product);
        CheckCapture(error, contents, product, oldCodes);
        CheckCountsNow();
        callUnderWay = {};
    }
    Check(live == 0);
    return 0;
}
