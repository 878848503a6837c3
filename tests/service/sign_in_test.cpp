// Support sign-in: one hash per credential, whatever the number of requests;
// unknown names at the cost of the dearest user; failures limited per client.
#include <gtest/gtest.h>

#include <vector>

#include "base64_text.h"
#include "sign_in.h"

namespace KbLinkServe {
namespace {

using namespace std::chrono_literals;

std::string Basic(const std::string& user, const std::string& password) {
    return "Basic " + KbLinkRecord::EncodeBase64(user + ":" + password);
}

SupportUsers Users() {
    SupportUsers users;
    users.emplace("alice", *ParsePasswordHash(HashPassword("right password", 10000)));
    users.emplace("bob", *ParsePasswordHash(HashPassword("bob's password", 20000)));
    return users;
}

// Counts the hashes a gate runs, and the cost of each; the real check decides.
struct CountingVerifier {
    std::vector<std::uint32_t> costs;

    SignInGate::Verifier Verifier() {
        return [this](std::string_view password, const PasswordHash& hash) {
            costs.push_back(hash.iterations);
            return VerifyPassword(password, hash);
        };
    }
};

TEST(SignIn, AHundredSignedInRequestsCostOneHash) {
    CountingVerifier counter;
    SignInGate gate(Users(), counter.Verifier());
    const SignInClock::time_point start = SignInClock::now();
    // Where it may not hash (on the event loop), an unknown credential waits for a thread that may.
    EXPECT_EQ(gate.SignIn(Basic("alice", "right password"), start, false), SignInOutcome::NeedsHash);
    EXPECT_EQ(counter.costs.size(), 0u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(gate.SignIn(Basic("alice", "right password"), start + i * 1s), SignInOutcome::SignedIn);
    }
    EXPECT_EQ(counter.costs.size(), 1u);
    EXPECT_EQ(gate.SignIn(Basic("alice", "right password"), start + 1s, false), SignInOutcome::SignedIn);
    // Ten minutes after it verified, the credential is hashed again.
    EXPECT_EQ(gate.SignIn(Basic("alice", "right password"), start + 10min), SignInOutcome::SignedIn);
    EXPECT_EQ(counter.costs.size(), 2u);
}

TEST(SignIn, WrongCredentialsAreHashedEveryTimeAndNeverRemembered) {
    CountingVerifier counter;
    SignInGate gate(Users(), counter.Verifier());
    const SignInClock::time_point now = SignInClock::now();
    struct Case {
        const char* name;
        std::string authorization;
        SignInOutcome outcome;
        std::size_t hashes;  // run for this case
    };
    const Case cases[] = {
        {"wrong password", Basic("alice", "wrong"), SignInOutcome::WrongCredential, 1},
        {"same wrong password again", Basic("alice", "wrong"), SignInOutcome::WrongCredential, 1},
        {"another user's password", Basic("bob", "right password"), SignInOutcome::WrongCredential, 1},
        {"password with a suffix", Basic("alice", "right passwordx"), SignInOutcome::WrongCredential, 1},
        {"no header", "", SignInOutcome::NoCredential, 0},
        {"another scheme", "Bearer abc", SignInOutcome::NoCredential, 0},
        {"not base64", "Basic !!!", SignInOutcome::NoCredential, 0},
        {"no colon", "Basic " + KbLinkRecord::EncodeBase64("alice"), SignInOutcome::NoCredential, 0},
    };
    for (const Case& c : cases) {
        const std::size_t before = counter.costs.size();
        EXPECT_EQ(gate.SignIn(c.authorization, now), c.outcome) << c.name;
        EXPECT_EQ(counter.costs.size() - before, c.hashes) << c.name;
    }
}

TEST(SignIn, AnUnknownNameCostsTheDearestUsersHash) {
    CountingVerifier counter;
    SignInGate gate(Users(), counter.Verifier());
    EXPECT_EQ(gate.SignIn(Basic("mallory", "right password"), SignInClock::now()), SignInOutcome::WrongCredential);
    // An empty password against the decoy must not let an unknown name in.
    EXPECT_EQ(gate.SignIn(Basic("mallory", ""), SignInClock::now()), SignInOutcome::WrongCredential);
    EXPECT_EQ(counter.costs, (std::vector<std::uint32_t>{20000, 20000}));
}

TEST(SignIn, FailuresAreLimitedPerClient) {
    FailureLimit limit;  // 10 a minute
    const SignInClock::time_point start = SignInClock::now();
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(limit.RetryAfter("192.0.2.1", start + i * 1s).count(), 0) << i;
        limit.AddFailure("192.0.2.1", start + i * 1s);
    }
    // The eleventh try waits until the first failure is a minute old.
    EXPECT_EQ(limit.RetryAfter("192.0.2.1", start + 10s).count(), 50);
    EXPECT_EQ(limit.RetryAfter("192.0.2.1", start + 59500ms).count(), 1);
    EXPECT_EQ(limit.RetryAfter("192.0.2.1", start + 60s).count(), 0);
    EXPECT_EQ(limit.RetryAfter("192.0.2.2", start + 10s).count(), 0) << "another client is not limited";
    // Nine failures are left (the first has aged out); a try counted before
    // its hash ran, then withdrawn, leaves room for one more again.
    limit.Withdraw("192.0.2.1");
    EXPECT_EQ(limit.Reserve("192.0.2.1", start + 60s).count(), 0);
    EXPECT_EQ(limit.Reserve("192.0.2.1", start + 60s).count(), 0);
    EXPECT_EQ(limit.Reserve("192.0.2.1", start + 60s).count(), 1) << "ten reserved: the limit is reached again";
}

TEST(SignIn, ForgottenClientsLeaveRoomForNewOnes) {
    FailureLimit limit(2, std::chrono::seconds(60), 3);
    const SignInClock::time_point start = SignInClock::now();
    for (const char* client : {"a", "b", "c"}) {
        limit.AddFailure(client, start);
        limit.AddFailure(client, start);
    }
    // A fourth client, a minute later: the old entries are dropped, "d" is held.
    limit.AddFailure("d", start + 61s);
    limit.AddFailure("d", start + 61s);
    EXPECT_GT(limit.RetryAfter("d", start + 61s).count(), 0);
    EXPECT_EQ(limit.RetryAfter("a", start + 61s).count(), 0);
}

TEST(SignIn, TheCacheForgetsWhatItCannotHold) {
    CredentialCache cache(std::chrono::seconds(600), 2);
    const SignInClock::time_point now = SignInClock::now();
    cache.Add("a:1", now);
    cache.Add("b:2", now);
    EXPECT_TRUE(cache.Holds("a:1", now));
    EXPECT_FALSE(cache.Holds("a:2", now));
    cache.Add("c:3", now);  // full: starts again
    EXPECT_TRUE(cache.Holds("c:3", now));
    EXPECT_FALSE(cache.Holds("a:1", now));
}

}  // namespace
}  // namespace KbLinkServe
