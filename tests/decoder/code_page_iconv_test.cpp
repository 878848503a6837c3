// The code pages against the C library's own converter.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "kb_link_decoder.h"

namespace {

std::string IconvToUtf8(const std::string& bytes, const char* encoding) {
    iconv_t cd = iconv_open("UTF-8", encoding);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = bytes;
    // A byte becomes at most two UTF-8 bytes from ISO-8859-1 and at most three from CP1252 (0x80,
    // the euro sign, is E2 82 AC), so four per input byte means iconv cannot stop for lack of
    // room.
    std::string out(bytes.size() * 4, '\0');
    char* inp = in.data();
    char* outp = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // iconv lowers outLeft as it writes, so the difference is the bytes written: 4 - 2 = 2 for
    // 0xE9.
    return done == static_cast<std::size_t>(-1) ? std::string("(refused)") : out.substr(0, out.size() - outLeft);
}

TEST(CodePageToUtf8, MatchesIconvForEveryAssignedByte) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(*KbLinkDecoder::CodePageToUtf8(one, 28591), IconvToUtf8(one, "ISO-8859-1")) << byte;
        // iconv refuses the five bytes 1252 leaves unassigned.
        if (byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 && byte != 0x9D) {
            EXPECT_EQ(*KbLinkDecoder::CodePageToUtf8(one, 1252), IconvToUtf8(one, "CP1252")) << byte;
        }
    }
}

}  // namespace
