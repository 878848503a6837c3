// Checks the converter against the C library's iconv, an encoder of its own, over
// the basic plane without the surrogate range (where the two deliberately differ:
// iconv pairs halves, the service expects them one by one).
#include <iconv.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "error/utf8.h"

namespace {

std::string IconvUtf8(const std::u16string& units) {
    std::string in;
    for (char16_t unit : units) {
        in += static_cast<char>(unit & 0xFF);
        in += static_cast<char>(unit >> 8);
    }
    const iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot convert UTF-16LE to UTF-8";
        return {};
    }
    std::string out(3 * units.size(), '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    const int error = errno;
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1)) {
        ADD_FAILURE() << "iconv failed, errno " << error;
    }
    out.resize(out.size() - outLeft);
    return out;
}

TEST(Utf16ToUnitwiseUtf8, MatchesIconvOverTheBasicPlane) {
    std::u16string units;
    for (char32_t unit = 1; unit <= 0xFFFF; ++unit) {
        if (unit < 0xD800 || unit > 0xDFFF) {
            units += static_cast<char16_t>(unit);
        }
    }
    const std::string expected = IconvUtf8(units);
    ASSERT_FALSE(expected.empty());
    const std::string actual = KbLink::Utf16ToUnitwiseUtf8(units.c_str());
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
}

}  // namespace
