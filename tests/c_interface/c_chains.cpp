#include "c_chains.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "common/error_record.h"

namespace KbLinkCTest {
namespace {

const std::uint16_t kWidePath[] = {u'D', u':', u'\\', u'd', 0x00E9, u'j', u'a', 0x20AC};
const std::uint16_t kLoneSurrogate[] = {u'x', 0xD800, u'y'};
const char kNarrowBytes[] = "\xff\x01 volume ";  // not UTF-8

// Names and values for a record of many parameters, whose values alone take
// more room than a typical chain.
struct ManyValues {
    std::vector<std::string> names;
    std::vector<std::string> narrow;
    std::vector<std::uint16_t> longWide;
};

const ManyValues& Many() {
    static const ManyValues values = [] {
        ManyValues v;
        for (int i = 0; i < 24; ++i) {
            v.names.push_back("p" + std::to_string(i));
            v.narrow.push_back("value " + std::to_string(i) + std::string(40, 'n'));
        }
        for (int i = 0; i < 900; ++i) {
            v.longWide.push_back(static_cast<std::uint16_t>(0x3041 + i % 80));
        }
        return v;
    }();
    return values;
}

kb_link_param Narrow(const char* name, const char* text, std::size_t length) {
    kb_link_param param{};
    param.name = name;
    param.kind = KB_LINK_PARAM_NARROW;
    param.narrow = text;
    param.narrow_length = length;
    return param;
}

kb_link_param Wide(const char* name, const std::uint16_t* units, std::size_t length) {
    kb_link_param param{};
    param.name = name;
    param.kind = KB_LINK_PARAM_WIDE;
    param.wide = units;
    param.wide_length = length;
    return param;
}

kb_link_param Number(const char* name, std::int64_t number) {
    kb_link_param param{};
    param.name = name;
    param.kind = KB_LINK_PARAM_NUMBER;
    param.number = number;
    return param;
}

struct RecordContent {
    std::uint32_t code;
    std::uint64_t extra;
    std::u16string description;
    std::vector<kb_link_param> params;
};

CChain MakeChain(std::string name, std::vector<RecordContent> contents) {
    CChain chain;
    chain.name = std::move(name);
    for (RecordContent& content : contents) {
        chain.descriptionUnits.emplace_back(content.description.begin(), content.description.end());
        chain.descriptions.push_back(std::move(content.description));
        chain.params.push_back(std::move(content.params));
    }
    // The storage is complete, so the pointers into it stay valid.
    for (std::size_t i = 0; i < contents.size(); ++i) {
        kb_link_error_record record{};
        record.code = contents[i].code;
        record.extra = contents[i].extra;
        const std::vector<std::uint16_t>& description = chain.descriptionUnits[i];
        record.description = description.empty() ? nullptr : description.data();
        record.description_length = description.size();
        record.params = chain.params[i].empty() ? nullptr : chain.params[i].data();
        record.param_count = chain.params[i].size();
        chain.records.push_back(record);
    }
    return chain;
}

std::vector<CChain> MakeChains() {
    std::vector<CChain> chains;
    chains.push_back(MakeChain("NoError", {}));
    chains.push_back(MakeChain("OneBareRecord", {{0x1A, 0, u"", {}}}));
    chains.push_back(MakeChain(
        "ThreeRecordsEveryKind",
        {{0x8007000E, 0xFEDCBA9876543210u, u"Disk is full: caf\u00e9 \u20ac",
          {Wide("path", kWidePath, std::size(kWidePath)), Number("size", -4096), Narrow("volume", "DATA", 4)}},
         {0x5, 1, u"Access denied", {Number("attempts", INT64_MAX), Narrow("empty", nullptr, 0)}},
         {0x2, 0, u"", {Wide("lone", kLoneSurrogate, std::size(kLoneSurrogate)), Wide("none", nullptr, 0)}}}));
    chains.push_back(MakeChain("NarrowBytesThatAreNotUtf8",
                               {{0x1F, 7, u"x", {Narrow("raw", kNarrowBytes, sizeof kNarrowBytes - 1)}}}));
    chains.push_back(MakeChain("OwnModuleParameter", {{0x10, 0, u"mine", {Narrow("$module", "host.exe", 8)}}}));
    // Every kind in turn over 24 parameters, one of them long, in a chain too
    // large to be copied without a block of its own.
    std::vector<kb_link_param> many;
    for (std::size_t i = 0; i < Many().names.size(); ++i) {
        const char* const name = Many().names[i].c_str();
        if (i % 3 == 0) {
            many.push_back(Narrow(name, Many().narrow[i].data(), Many().narrow[i].size()));
        } else if (i % 3 == 1) {
            many.push_back(i == 1 ? Wide(name, Many().longWide.data(), Many().longWide.size())
                                  : Wide(name, kWidePath, std::size(kWidePath)));
        } else {
            many.push_back(Number(name, -static_cast<std::int64_t>(i)));
        }
    }
    chains.push_back(MakeChain("ManyParametersAndLongValues",
                               {{0x20, 2, u"many", many}, {0x21, 3, u"cause", {}}, {0x22, 4, u"root", many}}));
    return chains;
}

}  // namespace

const std::vector<CChain>& Chains() {
    static const std::vector<CChain> chains = MakeChains();
    return chains;
}

Common::Error ToCxxError(const CChain& chain) {
    Common::Error error;
    for (std::size_t i = chain.records.size(); i-- > 0;) {
        const kb_link_error_record& record = chain.records[i];
        std::vector<Common::ErrorParam> params;
        for (const kb_link_param& param : chain.params[i]) {
            Common::ErrorParam cxx{param.name, {}};
            if (param.kind == KB_LINK_PARAM_NARROW) {
                cxx.value = param.narrow != nullptr ? std::string(param.narrow, param.narrow_length) : std::string();
            } else if (param.kind == KB_LINK_PARAM_WIDE) {
                cxx.value = param.wide != nullptr ? std::u16string(param.wide, param.wide + param.wide_length)
                                                  : std::u16string();
            } else {
                cxx.value = param.number;
            }
            params.push_back(std::move(cxx));
        }
        error = Common::MakeError(record.code, chain.descriptions[i], std::move(params), error, record.extra);
    }
    return error;
}

kb_link_product FullProduct() {
    kb_link_product product{};
    product.struct_size = sizeof product;
    product.version_major = 12;
    product.version_minor = 5;
    product.version_build = 4021;
    product.product_text = "Studio";
    product.product_number = 7;
    product.product_extra_text = "trial";
    return product;
}

kb_link_product BareProduct() {
    kb_link_product product{};
    product.struct_size = sizeof product;
    return product;
}

KbLink::ProductProperty ToCxxProduct(const kb_link_product& product) {
    KbLink::ProductProperty cxx;
    cxx.versionMajor = product.version_major;
    cxx.versionMinor = product.version_minor;
    cxx.versionBuild = product.version_build;
    cxx.productText = product.product_text != nullptr ? product.product_text : "";
    cxx.productNumber = product.product_number;
    cxx.productExtraText = product.product_extra_text != nullptr ? product.product_extra_text : "";
    return cxx;
}

}  // namespace KbLinkCTest
