/*
 * Checks where random bytes come from: the cryptographic source when it works, otherwise the C
 * runtime's rand() seeded with the current time, unless the caller asks for strict behaviour.
 * Fallback tests create and use their source within one calendar second, so that its seed is
 * known, and then recompute the expected bytes from that second. Because srand() and rand() share
 * one state across the process, the recomputation comes only after the source under test has
 * delivered its bytes.
 */
#include "machine/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "machine/stand_in_platform.h"

namespace {

using Bytes = std::vector<unsigned char>;

// What the runtime's generator gives after being seeded with `seconds`: the low
// 8 bits of each rand() result, from the `skip`-th on.
Bytes RandSequence(std::time_t seconds, std::size_t skip, std::size_t count) {
    // Narrows the time to 32 bits before seeding, so a wider time_t gives the seed of its low 32
    // bits.
    std::srand(static_cast<unsigned>(static_cast<std::uint32_t>(seconds)));
    // Discards earlier results: with a skip of 16 the returned bytes start at the 17th.
    for (std::size_t i = 0; i < skip; ++i) {
        std::rand();
    }
    Bytes bytes(count);
    for (auto& byte : bytes) {
        byte = static_cast<unsigned char>(std::rand() & 0xFF);
    }
    return bytes;
}

// Runs `body` until it starts and ends within one second of calendar time, so a
// fresh source's seed is known; returns that second.
template <typename Body>
std::time_t WithinOneSecond(Body body) {
    // The body may run more than once when a second ends during it, so it has to reset its own
    // results; counters kept outside it add up over the runs.
    for (;;) {
        const std::time_t before = std::time(nullptr);
        body();
        if (std::time(nullptr) == before) {
            return before;
        }
    }
}

TEST(FillRandom, TakesTheCryptographicSourceOpenedOnce) {
    KbLinkTest::StandIn standIn;
    standIn.cryptoBytes = {0x10, 0x20, 0x30};
    const auto services = KbLinkTest::ServicesOf(standIn);
    KbLink::RandomSource source(services);

    Bytes first(4), second(2);
    EXPECT_TRUE(source.FillRandom(first.data(), first.size(), true));
    EXPECT_TRUE(source.FillRandom(second.data(), second.size(), false));

    // The source repeats its three bytes, so four bytes end with 0x10 again and the next fill goes
    // on at 0x20. One open and two fills show that the opened source is kept between calls, and
    // the strict flag changes nothing while it works.
    EXPECT_EQ(first, (Bytes{0x10, 0x20, 0x30, 0x10}));
    EXPECT_EQ(second, (Bytes{0x20, 0x30}));
    EXPECT_EQ(standIn.opens, 1);
    EXPECT_EQ(standIn.fills, 2);
}

// The expected number of fills is for one opened source, not for the whole test.
struct FallbackCase {
    const char* name;
    bool cryptoOpens;
    bool cryptoFills;
    bool strict;
    bool expectedResult;
    int expectedFills;
};

class FillRandomFallback : public testing::TestWithParam<FallbackCase> {};

TEST_P(FillRandomFallback, StrictFailsOtherwisePseudoRandomFromTheLoadSeed) {
    const FallbackCase& c = GetParam();
    KbLinkTest::StandIn standIn;
    standIn.cryptoOpens = c.cryptoOpens;
    standIn.cryptoFills = c.cryptoFills;
    const auto services = KbLinkTest::ServicesOf(standIn);

    // A recognisable pattern, so that a strict call that fails can be shown to have written
    // nothing.
    const Bytes untouched(16, 0xEE);
    Bytes bytes;
    bool result = false;
    const std::time_t seed = WithinOneSecond([&] {
        KbLink::RandomSource source(services);
        bytes = untouched;
        result = source.FillRandom(bytes.data(), bytes.size(), c.strict);
    });

    EXPECT_EQ(result, c.expectedResult);
    // Opens count the runs of the body, including attempts that give no source. If the body ran
    // twice with a failing source, there are two opens and 1 * 2 fills.
    EXPECT_EQ(standIn.fills, c.expectedFills * standIn.opens);
    if (c.strict) {
        EXPECT_EQ(bytes, untouched);
    } else {
        EXPECT_EQ(bytes, RandSequence(seed, 0, bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillRandomFallback,
    testing::Values(FallbackCase{"NoSourceStrict", false, true, true, false, 0},
                    FallbackCase{"NoSource", false, true, false, true, 0},
                    FallbackCase{"SourceFailsStrict", true, false, true, false, 1},
                    FallbackCase{"SourceFails", true, false, false, true, 1}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST(FillRandom, PseudoRandomBytesContinueTheirSequenceWithinOneLoad) {
    KbLinkTest::StandIn standIn;
    standIn.cryptoOpens = false;
    const auto services = KbLinkTest::ServicesOf(standIn);

    Bytes first(16), second(16), nextLoad(16);
    const std::time_t seed = WithinOneSecond([&] {
        KbLink::RandomSource load(services);
        load.FillRandom(first.data(), first.size(), false);
        // A second fill from the same source must not seed again: it is expected to deliver
        // results 16 to 31 of the sequence.
        load.FillRandom(second.data(), second.size(), false);
        KbLink::RandomSource laterLoad(services);
        laterLoad.FillRandom(nextLoad.data(), nextLoad.size(), false);
    });

    EXPECT_EQ(first, RandSequence(seed, 0, 16));
    EXPECT_EQ(second, RandSequence(seed, 16, 16));
    EXPECT_NE(first, second);
    // A load that seeds within the same second starts the same sequence again.
    EXPECT_EQ(nextLoad, first);
}

}  // namespace
