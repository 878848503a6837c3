/*
 * Makes and checks salted PBKDF2 password hashes kept as one text of four parts joined by dollar
 * signs. HashPassword draws a salt, derives a digest and writes the text; ParsePasswordHash takes
 * such a text apart again, and VerifyPassword repeats the derivation with the parsed salt and
 * count. Both directions go through Derive, so the same password, salt and iterations give the
 * same digest.
 */
#include "password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "base64_text.h"

namespace KbLinkServe {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
// Derive produces this length and ParsePasswordHash demands it, so changing it makes hash texts
// already stored unreadable.
constexpr std::size_t kDigestBytes = 32;

std::string Derive(std::string_view password, const std::string& salt, std::uint32_t iterations) {
    std::string digest(kDigestBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(digest.size()),
                          reinterpret_cast<unsigned char*>(digest.data())) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return digest;
}

// The parts are views into `text` and live no longer than it does. Empty parts are kept: "a$$b"
// gives "a", "" and "b", so the count of parts shows a missing or extra dollar sign.
std::vector<std::string_view> SplitAtDollars(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t end; (end = text.find('$')) != std::string_view::npos; text.remove_prefix(end + 1)) {
        parts.push_back(text.substr(0, end));
    }
    parts.push_back(text);
    return parts;
}

}  // namespace

std::string HashPassword(std::string_view password, std::uint32_t iterations) {
    std::string salt(kSaltBytes, '\0');
    // RAND_bytes reports failure as 0 or -1, so anything but 1 stops here rather than hashing
    // under the all-zero salt.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1) {
        throw std::runtime_error("no random bytes for the salt");
    }
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + KbLinkRecord::EncodeBase64(salt) + "$" +
           KbLinkRecord::EncodeBase64(Derive(password, salt, iterations));
}

std::optional<PasswordHash> ParsePasswordHash(std::string_view text) {
    const std::vector<std::string_view> parts = SplitAtDollars(text);
    // At most nine digits, so the largest count, 999999999, fits both std::uint32_t and the int
    // Derive passes to OpenSSL, and std::stoul below cannot throw.
    if (parts.size() != 4 || parts[0] != kScheme || parts[1].empty() || parts[1].size() > 9 ||
        parts[1].find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    PasswordHash hash;
    hash.iterations = static_cast<std::uint32_t>(std::stoul(std::string(parts[1])));
    std::optional<std::string> salt = KbLinkRecord::DecodeBase64(parts[2]);
    std::optional<std::string> digest = KbLinkRecord::DecodeBase64(parts[3]);
    if (hash.iterations < MinimumHashIterations || !salt || salt->size() < 8 || !digest ||
        digest->size() != kDigestBytes) {
        return std::nullopt;
    }
    hash.salt = std::move(*salt);
    hash.digest = std::move(*digest);
    return hash;
}

bool VerifyPassword(std::string_view password, const PasswordHash& hash) {
    const std::string digest = Derive(password, hash.salt, hash.iterations);
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both.
    return digest.size() == hash.digest.size() &&
           CRYPTO_memcmp(digest.data(), hash.digest.data(), digest.size()) == 0;
}

}  // namespace KbLinkServe
