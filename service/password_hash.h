// Support users' passwords, stored as PBKDF2-HMAC-SHA256 with a random salt in
// one self-describing text: "pbkdf2-sha256$ITERATIONS$SALT$DIGEST", salt and
// digest in standard base64.
#ifndef KB_LINK_SERVICE_PASSWORD_HASH_H
#define KB_LINK_SERVICE_PASSWORD_HASH_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KbLinkServe {

// OWASP's figure for PBKDF2-HMAC-SHA256.
inline constexpr std::uint32_t DefaultHashIterations = 600000;
// Fewer is refused when reading or making a hash.
inline constexpr std::uint32_t MinimumHashIterations = 10000;

struct PasswordHash {
    std::uint32_t iterations = 0;
    std::string salt;
    std::string digest;
};

// A new hash of `password` under a fresh 16-byte salt from OpenSSL's random
// generator, as its text.
std::string HashPassword(std::string_view password, std::uint32_t iterations = DefaultHashIterations);

// The parts of a hash text, or nothing when it is not of the form above.
std::optional<PasswordHash> ParsePasswordHash(std::string_view text);

// Whether `password` gives the hash's digest, compared in constant time.
bool VerifyPassword(std::string_view password, const PasswordHash& hash);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_PASSWORD_HASH_H
