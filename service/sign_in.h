// Support sign-in at the cost of one password hash per credential: a
// credential that verified is recognised from memory for a while, and the
// failures of each client address are limited.
#ifndef KB_LINK_SERVICE_SIGN_IN_H
#define KB_LINK_SERVICE_SIGN_IN_H

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "password_hash.h"
#include "service_config.h"

namespace KbLinkServe {

using SignInClock = std::chrono::steady_clock;

// Credentials that verified, each for `lifetime` from its verification. The
// cache holds an HMAC of each credential under a key drawn at random when it
// is made, never the credential, so a copy of the memory gives no password
// and no hash to attack offline.
class CredentialCache {
public:
    explicit CredentialCache(std::chrono::seconds lifetime = std::chrono::minutes(10), std::size_t capacity = 4096);

    bool Holds(std::string_view credential, SignInClock::time_point now);
    void Add(std::string_view credential, SignInClock::time_point now);

private:
    std::string Tag(std::string_view credential) const;

    std::array<unsigned char, 32> key_{};
    std::chrono::seconds lifetime_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::unordered_map<std::string, SignInClock::time_point> verified_;  // tag to expiry
};

// Failed sign-ins per client address: beyond `allowed` within `window` the
// client is refused until its oldest failure leaves the window.
class FailureLimit {
public:
    explicit FailureLimit(std::size_t allowed = 10, std::chrono::seconds window = std::chrono::minutes(1),
                          std::size_t clients = 100000);

    // Zero when the client may try; else the seconds it must wait.
    std::chrono::seconds RetryAfter(const std::string& client, SignInClock::time_point now);
    void AddFailure(const std::string& client, SignInClock::time_point now);
    // RetryAfter and, when it is zero, AddFailure, as one step: tries sent at
    // once cannot all pass the limit before any of them is counted.
    std::chrono::seconds Reserve(const std::string& client, SignInClock::time_point now);
    // Takes back the client's last failure: one counted before its outcome
    // was known, for a sign-in that then succeeded.
    void Withdraw(const std::string& client);

private:
    std::chrono::seconds WaitLocked(const std::string& client, SignInClock::time_point now);
    void AddLocked(const std::string& client, SignInClock::time_point now);
    void ForgetOld(SignInClock::time_point now);

    std::size_t allowed_;
    std::chrono::seconds window_;
    std::size_t clients_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<SignInClock::time_point>> failures_;
};

enum class SignInOutcome {
    SignedIn,
    WrongCredential,  // a name and password that do not match: a failed sign-in
    NoCredential,     // no basic credentials at all, as a browser's first request
    NeedsHash,        // not known from memory, and the check may not hash here
};

// Checks an Authorization header against the users file.
class SignInGate {
public:
    using Verifier = std::function<bool(std::string_view password, const PasswordHash& hash)>;

    // An unknown name is checked against a hash of the cost of the file's
    // most expensive one, so that the time of an answer tells neither which
    // names exist nor how each is hashed.
    explicit SignInGate(SupportUsers users, Verifier verify = VerifyPassword);

    // With `mayHash` false, a credential not verified before is answered
    // NeedsHash instead of being hashed.
    SignInOutcome SignIn(std::string_view authorization, SignInClock::time_point now, bool mayHash = true);

private:
    SupportUsers users_;
    Verifier verify_;
    PasswordHash decoy_;
    CredentialCache cache_;
};

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_SIGN_IN_H
