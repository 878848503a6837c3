/*
 * Checks how an error description is read, both from a JSON document and from the short option
 * texts for parameters, versions and numbers. All of these routes report bad input by throwing
 * FormatError. The accepted cases compare the resulting values, and the refused ones sit close to
 * an accepted form, so that a loosened rule shows.
 */
#include "error_input.h"

#include <gtest/gtest.h>

#include "format_error.h"

namespace {

using Value = decltype(Common::ErrorParam::value);

TEST(ErrorInput, ReadsTheChainHeadFirstAndTheProduct) {
    const KbLinkRecord::ErrorInput input = KbLinkRecord::ReadErrorInput(R"({
        "format": "kb_link-error", "version": 1,
        "chain": [
            {"code": "0x1A", "extra": "0xFFFFFFFFFFFFFFFF", "text": "Disk is full",
             "parameters": [{"name": "path", "wide": "D:\\data\u20AC"},
                            {"name": "size", "number": -9223372036854775808},
                            {"name": "volume", "narrow": {"base64": "/w=="}}]},
            {"code": 5}
        ],
        "product": {"version": "12.5", "build": 4021, "text": "Example", "number": 7, "extra_text": "trial"}
    })");
    // Must stop the test on a mismatch, because the lines below index the chain.
    ASSERT_EQ(input.chain.size(), 2u);
    const KbLinkRecord::ErrorRecordInput& head = input.chain[0];
    EXPECT_EQ(head.code, 0x1Au);
    EXPECT_EQ(head.extra, 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(head.text, u"Disk is full");
    ASSERT_EQ(head.parameters.size(), 3u);
    EXPECT_EQ(head.parameters[0].name, "path");
    EXPECT_EQ(head.parameters[0].value, Value(u"D:\\data\u20AC"));
    EXPECT_EQ(head.parameters[1].value, Value(INT64_MIN));
    // The base64 form carries bytes that are not UTF-8: "/w==" is the single byte FF.
    EXPECT_EQ(head.parameters[2].value, Value(std::string("\xFF")));
    EXPECT_EQ(input.chain[1].code, 5u);
    EXPECT_TRUE(input.chain[1].text.empty() && input.chain[1].parameters.empty());

    const KbLink::ProductProperty& product = input.product;
    // "version" supplies the major and minor numbers, "build" the third.
    EXPECT_EQ(product.versionMajor, 12u);
    EXPECT_EQ(product.versionMinor, 5u);
    EXPECT_EQ(product.versionBuild, 4021u);
    EXPECT_EQ(product.productText, "Example");
    EXPECT_EQ(product.productNumber, 7u);
    EXPECT_EQ(product.productExtraText, "trial");
}

TEST(ErrorInput, RefusesRecordsOfAnotherForm) {
    // Each entry is one element of the chain. 9223372036854775808 is one above INT64_MAX, and a
    // parameter needs exactly one value under a non-empty name without a comma.
    const char* const records[] = {
        R"({"text": "no code"})",
        R"({"code": 1, "parameters": [{"name": "a", "narrow": "x", "wide": "y"}]})",
        R"({"code": 1, "parameters": [{"name": "a"}]})",
        R"({"code": 1, "parameters": [{"name": "a,b", "narrow": "x"}]})",
        R"({"code": 1, "parameters": [{"name": "", "narrow": "x"}]})",
        R"({"code": 1, "parameters": [{"name": "n", "number": 9223372036854775808}]})",
        R"({"code": 1, "parameters": [{"name": "n", "number": 1.5}]})",
        R"({"code": 1, "cause": {"code": 5}})",
    };
    for (const char* record : records) {
        // The wrapper is well-formed, so a refusal comes from the record inside it.
        const std::string document =
            std::string(R"({"format": "kb_link-error", "version": 1, "chain": [)") + record + "]}";
        EXPECT_THROW(KbLinkRecord::ReadErrorInput(document), KbLinkRecord::FormatError) << record;
    }
}

TEST(ErrorInput, ParsesParameterOptions) {
    struct Case {
        const char* text;
        const char* name;
        Value value;
    };
    // The form is kind:name=value. The first equals sign ends the name, so "wide:path=D:\data=1"
    // keeps "=1" in the value.
    const Case cases[] = {
        {"wide:path=D:\\data=1", "path", Value(u"D:\\data=1")},
        {"narrow:volume=", "volume", Value(std::string())},
        {"number:size=-1", "size", Value(std::int64_t{-1})},
        {"number:big=9223372036854775807", "big", Value(INT64_MAX)},
        {"wide:$module=x", "$module", Value(u"x")},
    };
    for (const Case& c : cases) {
        const Common::ErrorParam parameter = KbLinkRecord::ParseParameterOption(c.text);
        EXPECT_EQ(parameter.name, c.name) << c.text;
        EXPECT_EQ(parameter.value, c.value) << c.text;
    }
    // An empty value is refused for a number, though "narrow:volume=" above is an empty text. A
    // wide value must be valid UTF-8, which FF is not.
    for (const char* text : {"path=x", "wide:path", "text:path=x", "wide:=x", "wide:a,b=x", "number:n=1.5",
                             "number:n=9223372036854775808", "number:n=", "wide:bad=\xFF"}) {
        EXPECT_THROW(KbLinkRecord::ParseParameterOption(text), KbLinkRecord::FormatError) << text;
    }
}

TEST(ErrorInput, ParsesProductVersionsAndNumbers) {
    KbLink::ProductProperty product;
    KbLinkRecord::ParseProductVersion("12.5", product);
    EXPECT_EQ(product.versionMajor, 12u);
    EXPECT_EQ(product.versionMinor, 5u);
    for (const char* text : {"12", "12.", ".5", "12.5.1", "4294967296.0", "-1.2"}) {
        EXPECT_THROW(KbLinkRecord::ParseProductVersion(text, product), KbLinkRecord::FormatError) << text;
    }
    // The second argument is the largest value allowed, itself included: 4294967295 passes under
    // 0xFFFFFFFF and 4294967296 does not. Hexadecimal digits need the 0x prefix, so "1A" is
    // refused.
    EXPECT_EQ(KbLinkRecord::ParseNumberOption("0x1A", 0xFFFFFFFFu), 26u);
    EXPECT_EQ(KbLinkRecord::ParseNumberOption("4294967295", 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(KbLinkRecord::ParseNumberOption("0xFFFFFFFFFFFFFFFF", UINT64_MAX), UINT64_MAX);
    for (const char* text : {"4294967296", "0x", "1A", "-1", ""}) {
        EXPECT_THROW(KbLinkRecord::ParseNumberOption(text, 0xFFFFFFFFu), KbLinkRecord::FormatError) << text;
    }
}

}  // namespace
