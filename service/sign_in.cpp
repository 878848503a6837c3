/*
 * Decides whether an Authorization header signs a support user in, and counts failures per client
 * address. SignIn decodes the header, asks the cache of verified credentials, and only on a miss,
 * when the caller permits it, runs the costly password check, whose success fills the cache. The
 * failure limit stands apart: SignIn does not touch it, so the caller has to consult it and record
 * the outcome. The cache and the limit each guard their map with their own mutex, and both take
 * the time from the caller.
 */
#include "sign_in.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "base64_text.h"

namespace KbLinkServe {

CredentialCache::CredentialCache(std::chrono::seconds lifetime, std::size_t capacity)
    : lifetime_(lifetime), capacity_(capacity) {
    // RAND_bytes reports success as 1 alone; without a random key no cache is made.
    if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) {
        throw std::runtime_error("no random bytes for the sign-in cache's key");
    }
}

std::string CredentialCache::Tag(std::string_view credential) const {
    unsigned char tag[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
             reinterpret_cast<const unsigned char*>(credential.data()), credential.size(), tag, &length) == nullptr) {
        throw std::runtime_error("HMAC failed");
    }
    // The tag is raw bytes, 32 of them for SHA-256, and may contain zeros, so the string is built
    // with an explicit length.
    return std::string(reinterpret_cast<const char*>(tag), length);
}

bool CredentialCache::Holds(std::string_view credential, SignInClock::time_point now) {
    // Computed before the lock is taken, so other threads wait for the map lookup and not for the
    // HMAC.
    const std::string tag = Tag(credential);
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = verified_.find(tag);
    if (found == verified_.end()) {
        return false;
    }
    // The expiry moment itself no longer counts: added at 0 s with a lifetime of 600 s, a
    // credential holds at 599 s and is erased at 600 s. A hit does not extend it.
    if (found->second <= now) {
        verified_.erase(found);
        return false;
    }
    return true;
}

void CredentialCache::Add(std::string_view credential, SignInClock::time_point now) {
    const std::string tag = Tag(credential);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (verified_.size() >= capacity_) {
        // Only verified credentials get in, so the cache fills only with what
        // users really sent; when it is full the expired go first, else all:
        // the cost is one hash per user again.
        for (auto entry = verified_.begin(); entry != verified_.end();) {
            entry = entry->second <= now ? verified_.erase(entry) : std::next(entry);
        }
        if (verified_.size() >= capacity_) {
            verified_.clear();
        }
    }
    verified_[tag] = now + lifetime_;
}

FailureLimit::FailureLimit(std::size_t allowed, std::chrono::seconds window, std::size_t clients)
    : allowed_(allowed), window_(window), clients_(clients) {}

std::chrono::seconds FailureLimit::RetryAfter(const std::string& client, SignInClock::time_point now) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return WaitLocked(client, now);
}

std::chrono::seconds FailureLimit::Reserve(const std::string& client, SignInClock::time_point now) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::chrono::seconds wait = WaitLocked(client, now);
    // A refused try is not counted, so trying again while refused does not lengthen the wait.
    if (wait.count() == 0) {
        AddLocked(client, now);
    }
    return wait;
}

// The caller holds mutex_. Times are kept oldest first, so the expired ones leave from the front
// and the front then decides the wait.
std::chrono::seconds FailureLimit::WaitLocked(const std::string& client, SignInClock::time_point now) {
    const auto found = failures_.find(client);
    if (found == failures_.end()) {
        return std::chrono::seconds(0);
    }
    std::deque<SignInClock::time_point>& times = found->second;
    while (!times.empty() && times.front() + window_ <= now) {
        times.pop_front();
    }
    if (times.size() < allowed_) {
        return std::chrono::seconds(0);
    }
    // Rounded up, since zero would mean the client may try. With 10 allowed in 60 s and ten
    // failures from 0 s on, a try at 9.5 s has 50.5 s left and is told 51.
    const auto wait = std::chrono::ceil<std::chrono::seconds>(times.front() + window_ - now);
    return std::max(wait, std::chrono::seconds(1));
}

void FailureLimit::AddFailure(const std::string& client, SignInClock::time_point now) {
    const std::lock_guard<std::mutex> lock(mutex_);
    AddLocked(client, now);
}

void FailureLimit::AddLocked(const std::string& client, SignInClock::time_point now) {
    // The sweep walks the whole map, so it runs only when a new address meets a full one; a client
    // already listed adds no entry.
    if (failures_.size() >= clients_ && failures_.find(client) == failures_.end()) {
        ForgetOld(now);
    }
    std::deque<SignInClock::time_point>& times = failures_[client];
    times.push_back(now);
    // Only the last `allowed_` failures decide when the client may try again.
    while (times.size() > allowed_) {
        times.pop_front();
    }
}

void FailureLimit::Withdraw(const std::string& client) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = failures_.find(client);
    // pop_back on an empty deque is undefined. An entry emptied here stays in the map until
    // ForgetOld removes it.
    if (found != failures_.end() && !found->second.empty()) {
        found->second.pop_back();
    }
}

void FailureLimit::ForgetOld(SignInClock::time_point now) {
    for (auto entry = failures_.begin(); entry != failures_.end();) {
        // The back is the newest failure: once it has left the window, so have the others.
        const bool old = entry->second.empty() || entry->second.back() + window_ <= now;
        entry = old ? failures_.erase(entry) : std::next(entry);
    }
}

namespace {

// Takes the highest iteration count in the file, or the minimum if that is higher, and makes a
// hash of that cost in the form the verifier accepts.
PasswordHash Decoy(const SupportUsers& users) {
    std::uint32_t iterations = MinimumHashIterations;
    for (const auto& [name, hash] : users) {
        iterations = std::max(iterations, hash.iterations);
    }
    std::optional<PasswordHash> decoy = ParsePasswordHash(HashPassword("", iterations));
    return std::move(*decoy);
}

}  // namespace

// decoy_ is built from the member users_, as the parameter has been moved from by then. This needs
// users_ declared before decoy_ in the class, since members are initialised in that order.
SignInGate::SignInGate(SupportUsers users, Verifier verify)
    : users_(std::move(users)), verify_(std::move(verify)), decoy_(Decoy(users_)) {}

SignInOutcome SignInGate::SignIn(std::string_view authorization, SignInClock::time_point now, bool mayHash) {
    if (authorization.size() < 6 || authorization.substr(0, 6) != "Basic ") {
        return SignInOutcome::NoCredential;
    }
    const std::optional<std::string> credential = KbLinkRecord::DecodeBase64(authorization.substr(6));
    // Text that does not decode and text without a colon end alike. The first colon splits, so
    // "ann:x:y" is the user "ann" with the password "x:y".
    const std::size_t colon = credential ? credential->find(':') : std::string::npos;
    if (colon == std::string::npos) {
        return SignInOutcome::NoCredential;
    }
    // Asked before mayHash is looked at, so a remembered credential signs in even where hashing is
    // not allowed.
    if (cache_.Holds(*credential, now)) {
        return SignInOutcome::SignedIn;
    }
    if (!mayHash) {
        return SignInOutcome::NeedsHash;
    }
    const auto user = users_.find(std::string_view(*credential).substr(0, colon));
    const bool known = user != users_.end();
    // The verifier stands left of `&& known` so that it runs for an unknown name too; the other
    // way round, && would skip it and answer faster. A match with the decoy still does not sign
    // anyone in.
    const bool verified = verify_(std::string_view(*credential).substr(colon + 1), known ? user->second : decoy_) && known;
    if (!verified) {
        return SignInOutcome::WrongCredential;
    }
    cache_.Add(*credential, now);
    return SignInOutcome::SignedIn;
}

}  // namespace KbLinkServe
