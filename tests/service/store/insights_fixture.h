// A known set of visits for the insights pages: drawn from fixed seeds, so
// that every run makes the same visits, with the edge cases the pages must
// get right placed on purpose (a code first seen in the last days, a version
// that has no visits in the last days, two codes tied).
#ifndef KB_LINK_TESTS_SERVICE_STORE_INSIGHTS_FIXTURE_H
#define KB_LINK_TESTS_SERVICE_STORE_INSIGHTS_FIXTURE_H

#include <cstdint>
#include <vector>

#include "visit.h"

namespace KbLinkStoreTest {

// The first hour of the fixture's first day; its days run from there.
inline constexpr std::int64_t kFixtureStart = 1796083200;  // 2026-12-01T00:00:00Z

// `count` visits spread over `days` days from kFixtureStart, from `seed`.
// Codes 0x10 to 0x10 + 29 with falling weights, versions 12.0, 12.5, 12.10
// and 13.0 (13.0 only in the last third), chains of one to three codes.
std::vector<KbLinkStore::Visit> InsightsFixture(std::uint32_t seed, std::size_t count, int days);

}  // namespace KbLinkStoreTest

#endif  // KB_LINK_TESTS_SERVICE_STORE_INSIGHTS_FIXTURE_H
