/*
 * Builds error blobs byte by byte and compares the records read from them, or the fault thrown,
 * with what the bytes were made to say. A blob is a format byte and then records up to the end of
 * the bytes, with no count of records or parameters, so one misread length shifts everything after
 * it. ParseErrorBlob is tested on raw bytes first. DecodeErrorBlob, which takes the same bytes as
 * base64url text, is then held to a known value and to ParseErrorBlob's own result.
 */
#include "kb_link_decoder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>


namespace {

using KbLinkDecoder::BlobRecord;
using KbLinkDecoder::DecodeFault;

// The pieces are std::string so that zeros inside them survive. A plain literal is cut at its
// first zero, which is why zeros come in through kZero or a string built with an explicit length.
std::string Bytes(std::initializer_list<std::string> pieces) {
    std::string bytes;
    for (const std::string& piece : pieces) {
        bytes += piece;
    }
    return bytes;
}

// The length argument keeps the three zeros: without it the string would be the single byte 05.
// Numbers in a blob are little-endian, so these four bytes are 5.
const std::string kCode5("\x05\x00\x00\x00", 4);
const std::string kExtra("\x88\x77\x66\x55\x44\x33\x22\x11", 8);
const std::string kZero(1, '\0');

// Writes the lowest byte first: 0x0102 in 4 bytes gives 02 01 00 00. The shift binds tighter than
// the mask, so each round moves its byte down and then cuts it out. Ask for 8 bytes at most, as
// shifting a 64-bit value by 64 is undefined.
std::string LittleEndian(std::uint64_t value, std::size_t bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) text += static_cast<char>(value >> (8 * i) & 0xFF);
    return text;
}

TEST(ParseErrorBlob, RecordsWithEveryKindOfParameter) {
    // Each parameter is a name, a zero, a tag and a value, and an empty name ends the list. Values
    // tagged A or W end with a zero. An N value is exactly eight bytes with no zero of its own, so
    // the kZero after it is already the empty name. FE followed by seven FF bytes is -2 in two's
    // complement. The last line is a second record with everything zero or empty.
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

// The records are counted in one walk that keeps the parameter counts of the
// first sixteen; records beyond those are counted on their own. Each record
// here has as many parameters as its place, on both sides of that bound.
TEST(ParseErrorBlob, AChainLongerThanTheKeptCountsReadsWhole) {
    std::string blob = "\x01";
    std::vector<BlobRecord> expected;
    for (std::uint32_t r = 0; r < 20; ++r) {
        BlobRecord record{r + 1, r, "record " + std::to_string(r), {}};
        blob += LittleEndian(record.code, 4) + LittleEndian(record.extra, 8);
        blob += record.text + kZero;
        // Record 0 gets no parameters and record 19 gets nineteen, so a count taken from a
        // neighbouring record cannot go unnoticed. Record 2 adds p0, zero, Av0, zero, p1, zero,
        // Av1, zero.
        for (std::uint32_t p = 0; p < r; ++p) {
            record.params.push_back({"p" + std::to_string(p), 'A', "v" + std::to_string(p), 0});
            blob += "p" + std::to_string(p) + kZero + "A" + "v" + std::to_string(p) + kZero;
        }
        blob += kZero;
        expected.push_back(record);
    }
    EXPECT_EQ(KbLinkDecoder::ParseErrorBlob(blob), expected);
}

TEST(ParseErrorBlob, MalformedBlobsAreRefused) {
    // The smallest sound record, 14 bytes: four of code, eight of extra, the zero of an empty text
    // and the zero that ends an empty parameter list. Most cases below stop somewhere on the way
    // through this layout.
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
        // The plus sign fails while the text is being decoded, before there are bytes to parse, so
        // the fault is MalformedValue and not MalformedBlob.
        KbLinkDecoder::DecodeErrorBlob("AQU+");
        ADD_FAILURE() << "accepted a value outside the URL-safe alphabet";
    } catch (const KbLinkDecoder::DecodeError& error) {
        EXPECT_EQ(error.fault(), DecodeFault::MalformedValue);
    }
}

// OpenSSL's base64 in the URL-safe alphabet, as an independent writer.
std::string Base64UrlOf(const std::string& bytes) {
    // EVP_EncodeBlock writes four characters for each three bytes begun, and then a zero. For 1000
    // bytes that is 4 * 334 + 1 = 1337, of which the returned length, 1336, leaves out the zero.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    for (char& c : text) {
        // Only the two characters that differ between the alphabets are exchanged. The = padding
        // stays, since the decoder wants it.
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return text;
}

// A small blob's bytes are decoded on the stack, a larger one's on the heap:
// blobs of every length around that room read as their bytes do, and a value
// that is not base64url is refused either way.
TEST(DecodeErrorBlob, BlobsOnEitherSideOfTheStackRoomReadAlike) {
    for (std::size_t length = 1000; length <= 1040; ++length) {
        SCOPED_TRACE(length);
        // The fixed parts take 15 bytes, so a blob of 1000 bytes has a description of 985 letters.
        const std::size_t fixed = 1 + 4 + 8 + 1 + 1;  // format, code, extra, the description's zero, no parameters
        const std::string blob = Bytes({"\x01", kCode5, kExtra, std::string(length - fixed, 'd'), kZero, kZero});
        ASSERT_EQ(blob.size(), length);
        const std::string value = Base64UrlOf(blob);
        EXPECT_EQ(KbLinkDecoder::DecodeErrorBlob(value), KbLinkDecoder::ParseErrorBlob(blob));
        std::string broken = value;
        // The middle of the text lies well inside the description, so the bad character never
        // lands on the padding.
        broken[broken.size() / 2] = '+';
        try {
            KbLinkDecoder::DecodeErrorBlob(broken);
            ADD_FAILURE() << "accepted a value outside the URL-safe alphabet";
        } catch (const KbLinkDecoder::DecodeError& error) {
            EXPECT_EQ(error.fault(), DecodeFault::MalformedValue);
        }
    }
}

}  // namespace
