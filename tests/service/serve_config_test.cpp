// The service's modules that need no server: password hashes, the operator's
// files, HTML escaping and the access log's paths.
#include <gtest/gtest.h>

#include "base64_text.h"
#include "pages.h"
#include "password_hash.h"
#include "server.h"
#include "service_config.h"

namespace KbLinkServe {
namespace {

// Calls the service's parsing, hashing and formatting functions directly with text, so no process,
// port or file is involved. FromHex turns a printed digest into raw bytes, two digits at a time,
// for comparison with known PBKDF2 results. The hash tests go from calculation to the written form
// and then to the forms that must be refused; the users-file tests build on that written form.
// Hashes are made at MinimumHashIterations to keep the run short. The last two tests cover text on
// its way out, to HTML and to the access log.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// PBKDF2-HMAC-SHA256 vectors of RFC 7914, section 11 (the first 32 bytes).
TEST(PasswordHash, MatchesTheRfcVectors) {
    struct Vector {
        const char* password;
        const char* salt;
        std::uint32_t iterations;
        const char* digest;
    };
    const Vector vectors[] = {
        {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
        {"Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
    };
    for (const Vector& v : vectors) {
        // Built directly and not through ParsePasswordHash, which refuses counts under 10000 and
        // so would reject the vector with a single iteration.
        const PasswordHash hash{v.iterations, v.salt, FromHex(v.digest)};
        EXPECT_TRUE(VerifyPassword(v.password, hash)) << v.password;
        EXPECT_FALSE(VerifyPassword(std::string(v.password) + "x", hash)) << v.password;
    }
}

TEST(PasswordHash, MadeHashesReadBackAndVerify) {
    const std::string text = HashPassword("pässword", MinimumHashIterations);
    // The count is spelled out here, so raising MinimumHashIterations means changing this text as
    // well.
    EXPECT_EQ(text.rfind("pbkdf2-sha256$10000$", 0), 0u) << text;
    const std::optional<PasswordHash> hash = ParsePasswordHash(text);
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->iterations, MinimumHashIterations);
    EXPECT_EQ(hash->salt.size(), 16u);
    EXPECT_TRUE(VerifyPassword("pässword", *hash));
    EXPECT_FALSE(VerifyPassword("password", *hash));
    EXPECT_FALSE(VerifyPassword("", *hash));
    // Each call draws a new salt, so the same password gives a different text; equal texts would
    // show which users share a password.
    EXPECT_NE(HashPassword("pässword", MinimumHashIterations), text);
}

TEST(PasswordHash, RefusesOtherForms) {
    const std::string salt = KbLinkRecord::EncodeBase64("saltsalt");
    const std::string digest = KbLinkRecord::EncodeBase64(std::string(32, 'd'));
    // Apart from the empty text, each entry departs in one place from the form accepted at the end
    // of this test, so the refusal can be traced to that place. The limits show in pairs: 9999
    // iterations against 10000, a 31-byte digest against 32, and a 4-byte salt against 8.
    const std::string refused[] = {
        "",
        "pbkdf2-sha1$10000$" + salt + "$" + digest,
        "pbkdf2-sha256$9999$" + salt + "$" + digest,          // too few iterations
        "pbkdf2-sha256$$" + salt + "$" + digest,
        "pbkdf2-sha256$1e5$" + salt + "$" + digest,
        "pbkdf2-sha256$10000$" + salt + "$" + KbLinkRecord::EncodeBase64(std::string(31, 'd')),
        "pbkdf2-sha256$10000$" + KbLinkRecord::EncodeBase64("salt") + "$" + digest,  // short salt
        "pbkdf2-sha256$10000$" + salt + "$" + digest + "$",
        "pbkdf2-sha256$10000$not base64$" + digest,
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(ParsePasswordHash(text)) << text;
    }
    EXPECT_TRUE(ParsePasswordHash("pbkdf2-sha256$10000$" + salt + "$" + digest));
}

TEST(SupportUsers, LinesAndFaults) {
    const std::string hash = HashPassword("pw", MinimumHashIterations);
    // Comments and blank lines are skipped, and "\r\n" ends a line as "\n" does. The second
    // argument is the name that error messages begin with.
    const SupportUsers users = ParseSupportUsers("# staff\r\n\r\nalice:" + hash + "\r\nbob:" + hash + "\n", "u");
    EXPECT_EQ(users.size(), 2u);
    EXPECT_TRUE(VerifyPassword("pw", users.at("alice")));
    struct Case {
        std::string text;
        const char* message;
    };
    // Skipped lines still count, so a fault after one blank line is reported as "u:2". A file
    // without users has no single line to blame, and its message carries no number.
    const Case cases[] = {
        {"alice " + hash, "u:1: a line is NAME:HASH"},
        {"\n:" + hash, "u:2: a line is NAME:HASH"},
        {"al ice:" + hash, "u:1: a line is NAME:HASH"},
        {"alice:secret", "u:1: the hash is not one"},
        {"alice:" + hash + "\nalice:" + hash, "u:2: the user appears twice"},
        {"# none\n", "u: the file names no user"},
        {"", "u: the file names no user"},
    };
    for (const Case& c : cases) {
        try {
            ParseSupportUsers(c.text, "u");
            // Reached only when no exception came. ADD_FAILURE records the failure without
            // throwing, so the catch below does not swallow it.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const ConfigError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << c.text << ": " << error.what();
            // Someone may write a clear password where the hash belongs, as in "alice:secret", so
            // the message must not quote it.
            EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos);
        }
    }
}

TEST(Pages, EscapeEverySpecialCharacter) {
    // The input is taken as text, not markup, so an "&amp;" already in it is escaped again to
    // "&amp;amp;" and the reader sees exactly what was passed in.
    EXPECT_EQ(Html("<a href=\"x\" title='y'>&amp;</a>"),
              "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
    EXPECT_EQ(Html("plain ü"), "plain ü");
    // The title is escaped by Page itself, so callers pass it as plain text.
    EXPECT_EQ(Page("<t>", "<p>body</p>").find("<t>"), std::string::npos);
}

TEST(AccessLog, PathsHideTokens) {
    const std::string token(200, 'A');
    struct Case {
        std::string path;
        std::string logged;
    };
    // A segment of 200 characters is replaced by an ellipsis wherever it stands in the path, while
    // one of 64 is still written out. An empty path becomes "-", which keeps its place in the
    // line. The backslash is escaped too, so a logged "\x0A" cannot be confused with those four
    // characters in a request. The last path gives its length, 5, because a plain literal would
    // end at the null byte.
    const Case cases[] = {
        {"/errorcode/" + token, "/errorcode/\xE2\x80\xA6"},
        {"/errorcode/", "/errorcode/"},
        {"/support/decode.json", "/support/decode.json"},
        {"/healthz", "/healthz"},
        {"/kb/errorcode/" + token, "/kb/errorcode/\xE2\x80\xA6"},
        {"/" + token, "/\xE2\x80\xA6"},
        {"/" + std::string(64, 'a'), "/" + std::string(64, 'a')},
        {"", "-"},
        // One request is one line, and no byte reaches a terminal as a control.
        {"/a\nGET /forged 200", "/a\\x0AGET\\x20/forged\\x20200"},
        {"/\x1b[2J\r", "/\\x1B[2J\\x0D"},
        {"/caf\xC3\xA9", "/caf\\xC3\\xA9"},
        {"/back\\slash", "/back\\x5Cslash"},
        {std::string("/nul\0", 5), "/nul\\x00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoggedPath(c.path), c.logged) << c.path;
    }
}

}  // namespace
}  // namespace KbLinkServe
