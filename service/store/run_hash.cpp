/*
 * Makes the keyed hashes that let visits be matched for as long as a day's key is kept.
 * FreshRunKey makes the key as hex, and RunHash and LinkDigest both pass it to KeyedDigest, which
 * checks and decodes it before the HMAC. LinkTextHash needs no key, so it can run earlier, and its
 * result is the input of LinkDigest.
 */
#include "run_hash.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <vector>

#include "visit_store.h"

namespace KbLinkStore {
namespace {

constexpr std::size_t KeyBytes = 32;

// The high half of a byte comes first: 0x3F gives 3 and then 15, written "3f".
std::string Hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Lower-case hex of HMAC-SHA256 of `message` under the key given in hex.
std::string KeyedDigest(std::string_view keyHex, std::string_view message) {
    // Checked before decoding, because the loop reads exactly 64 digits by index.
    if (keyHex.size() != KeyBytes * 2) {
        throw StoreError("the store holds a run key of the wrong length");
    }
    std::vector<unsigned char> key(KeyBytes);
    for (std::size_t i = 0; i < KeyBytes; ++i) {
        const int high = HexValue(keyHex[2 * i]);
        const int low = HexValue(keyHex[2 * i + 1]);
        if (high < 0 || low < 0) {
            throw StoreError("the store holds a run key that is not hexadecimal");
        }
        // The digits "3f" give 3 * 16 + 15 = 63, the reverse of Hex.
        key[i] = static_cast<unsigned char>(high * 16 + low);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &size) == nullptr) {
        throw StoreError("HMAC-SHA256 failed");
    }
    return Hex(digest, size);
}

}  // namespace

std::string FreshRunKey() {
    unsigned char key[KeyBytes];
    if (RAND_bytes(key, sizeof key) != 1) {
        throw StoreError("the random generator gave no run key");
    }
    return Hex(key, sizeof key);
}

std::string RunHash(std::string_view keyHex, std::string_view instanceId) { return KeyedDigest(keyHex, instanceId); }

// Returns the raw digest bytes, not hex, so the string may contain zero bytes and has to be
// handled by its length.
std::string LinkTextHash(std::string_view linkText) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(linkText.data(), linkText.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        return {};  // on the request thread: the visit then keeps no digest rather than failing the answer
    }
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string LinkDigest(std::string_view keyHex, std::string_view linkTextHash) {
    // The view's explicit length keeps the prefix's closing zero byte, so with a 32-byte hash the
    // message is 19 + 32 = 51 bytes.
    std::string message(LinkDigestPrefix);
    message += linkTextHash;
    return KeyedDigest(keyHex, message);
}

}  // namespace KbLinkStore
