// The run hash: HMAC-SHA256 of a link's instance ID under the key of the
// visit's UTC day. Visits of one run on one day share it; the key is deleted
// after 48 hours, after which nobody can link a hash to an instance ID, and
// the hashes of two days never match.
#ifndef KB_LINK_SERVICE_STORE_RUN_HASH_H
#define KB_LINK_SERVICE_STORE_RUN_HASH_H

#include <string>
#include <string_view>

namespace KbLinkStore {

// 32 bytes from OpenSSL's random generator, as 64 lower-case hex digits.
std::string FreshRunKey();

// Lower-case hex of HMAC-SHA256(key bytes, instance ID); `keyHex` as made by
// FreshRunKey. Throws StoreError for a key that is not 64 hex digits.
std::string RunHash(std::string_view keyHex, std::string_view instanceId);

// The link digest of a visit: lower-case hex of HMAC-SHA256(key bytes,
// LinkDigestPrefix + SHA-256 of the link's decrypted text), under the same
// day's key as the run hash. The prefix keeps a link digest apart from every
// run hash: no instance ID is hashed behind it. The request thread takes the
// SHA-256 (32 bytes, LinkTextHash), so that a queued visit holds that rather
// than the link's text, and the writer the HMAC.
inline constexpr std::string_view LinkDigestPrefix{"kblink link visits\0", 19};
std::string LinkTextHash(std::string_view linkText);
std::string LinkDigest(std::string_view keyHex, std::string_view linkTextHash);

}  // namespace KbLinkStore

#endif  // KB_LINK_SERVICE_STORE_RUN_HASH_H
