// Texts handed to the host: a text kept in a block of its own is handed over
// as that block, a short one kept inside the string is copied, and
// kb_link_free gives back either (under ASan a block freed the wrong way, or
// not at all, fails the test).
#include <gtest/gtest.h>

#include <string>

#include "handed_text.h"
#include "kb_link_c.h"

namespace {

TEST(CHandedText, ALongTextIsHandedOverAsItsBlockAndAShortOneCopied) {
    const std::size_t inlineCapacity = std::string().capacity();
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, inlineCapacity, inlineCapacity + 1,
                                     std::size_t{600}, std::size_t{5000}}) {
        SCOPED_TRACE(length);
        const std::string expected(length, 'k');
        KbLinkC::HandedText text;
        text.Text() = expected;
        const char* const block = text.Text().data();
        char* const handed = text.HandOver();
        EXPECT_EQ(std::string(handed), expected);
        if (length > inlineCapacity) {
            EXPECT_EQ(handed, block);
        } else {
            EXPECT_NE(handed, block);
        }
        kb_link_free(handed);
    }
}

TEST(CHandedText, ATextNotHandedOverIsFreedWithIt) {
    KbLinkC::HandedText text;
    text.Text().assign(5000, 'k');
}

TEST(CHandedText, ACopyIsFreedByTheFreeFunction) {
    char* const copy = KbLinkC::CopyOut(std::string(100, 'k'));
    EXPECT_EQ(std::string(copy), std::string(100, 'k'));
    kb_link_free(copy);
}

}  // namespace
