#include "kb_link_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace {

using KbLinkDecoder::BlobRecord;
using KbLinkDecoder::DecodeFault;

std::string Bytes(std::initializer_list<std::string> pieces) {
    std::string bytes;
    for (const std::string& piece : pieces) {
        bytes += piece;
    }
    return bytes;
}

const std::string kCode5("\x05\x00\x00\x00", 4);
const std::string kExtra("\x88\x77\x66\x55\x44\x33\x22\x11", 8);
const std::string kZero(1, '\0');

TEST(ParseErrorBlob, RecordsWithEveryKindOfParameter) {
    const std::string blob = Bytes({"\x01", kCode5, kExtra, "caf\xC3\xA9", kZero,  //
                                    "a", kZero, "A", "text", kZero,                  //
                                    "w", kZero, "W", "\xE2\x82\xAC", kZero,          //
                                    "n", kZero, "N", std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), kZero,
                                    std::string(12, '\0'), kZero, kZero});
    const std::vector<BlobRecord> expected{
        {5, 0x1122334455667788u, "caf\xC3\xA9", {{"a", 'A', "text", 0}, {"w", 'W', "\xE2\x82\xAC", 0}, {"n", 'N', "", -2}}},
        {0, 0, "", {}},
    };
    EXPECT_EQ(KbLinkDecoder::ParseErrorBlob(blob), expected);
}

TEST(ParseErrorBlob, MalformedBlobsAreRefused) {
    const std::string record = Bytes({kCode5, kExtra, kZero, kZero});
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"unknown format byte", Bytes({"\x02", record})},
        {"format byte only", "\x01"},
        {"ends inside the code", Bytes({"\x01", kCode5.substr(0, 3)})},
        {"ends inside extra", Bytes({"\x01", kCode5, kExtra.substr(0, 7)})},
        {"text without its zero", Bytes({"\x01", kCode5, kExtra, "abc"})},
        {"no end of parameters", Bytes({"\x01", kCode5, kExtra, kZero})},
        {"name without its zero", Bytes({"\x01", kCode5, kExtra, kZero, "name"})},
        {"no tag", Bytes({"\x01", kCode5, kExtra, kZero, "n", kZero})},
        {"unknown tag", Bytes({"\x01", kCode5, kExtra, kZero, "n", kZero, "X", "v", kZero, kZero})},
        {"short number", Bytes({"\x01", kCode5, kExtra, kZero, "n", kZero, "N", std::string(7, '\0')})},
        {"text value without its zero", Bytes({"\x01", kCode5, kExtra, kZero, "n", kZero, "A", "v"})},
        {"second record cut short", Bytes({"\x01", record, kCode5})},
    };
    for (const Case& c : cases) {
        try {
            KbLinkDecoder::ParseErrorBlob(c.bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const KbLinkDecoder::DecodeError& error) {
            EXPECT_EQ(error.fault(), DecodeFault::MalformedBlob) << c.name;
        }
    }
}

TEST(DecodeErrorBlob, ReadsTheBase64UrlValue) {
    // 01 05000000 0000000000000000 00 00
    EXPECT_EQ(KbLinkDecoder::DecodeErrorBlob("AQUAAAAAAAAAAAAAAAAA"), (std::vector<BlobRecord>{{5, 0, "", {}}}));
    try {
        KbLinkDecoder::DecodeErrorBlob("AQU+");
        ADD_FAILURE() << "accepted a value outside the URL-safe alphabet";
    } catch (const KbLinkDecoder::DecodeError& error) {
        EXPECT_EQ(error.fault(), DecodeFault::MalformedValue);
    }
}

}  // namespace
