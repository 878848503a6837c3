/*
 * Draws `count` random visits from one seeded generator, then appends ten placed by hand, so the
 * result holds count + 10 visits. The draws share that generator, and a 13.0 visit skips the draw
 * for an older version, so adding, removing or reordering a draw changes the visits after it. The
 * placed visits start as copies of the first three drawn, so `count` must be at least 3.
 */
#include "insights_fixture.h"

#include <cstdio>
#include <random>
#include <string>

namespace KbLinkStoreTest {
namespace {

std::string Code(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

}  // namespace

std::vector<KbLinkStore::Visit> InsightsFixture(std::uint32_t seed, std::size_t count, int days) {
    std::mt19937 random(seed);
    std::vector<double> weights;
    for (int i = 0; i < 30; ++i) {
        // The weights add up to 465, so 0x10 is drawn for about 30 in 465 visits and 0x10 + 29 for
        // 1 in 465.
        weights.push_back(30.0 - i);
    }
    std::discrete_distribution<int> pickCode(weights.begin(), weights.end());
    std::uniform_int_distribution<std::int64_t> pickHour(0, static_cast<std::int64_t>(days) * 24 - 1);
    std::uniform_int_distribution<int> pickSmall(0, 99);
    const char* const versions[] = {"12.0", "12.5", "12.10"};
    const char* const languages[] = {"0x0407", "0x0409", "0x040C", "0x0411"};
    const char* const editions[] = {"7", "8"};
    std::vector<KbLinkStore::Visit> visits;
    visits.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        KbLinkStore::Visit visit;
        visit.hour = kFixtureStart + pickHour(random) * 3600;
        // Whole days: with 20 days, 20 * 2 / 3 is 13, so the last seven days are late.
        const bool late = visit.hour >= kFixtureStart + (static_cast<std::int64_t>(days) * 2 / 3) * 86400;
        const std::uint32_t head = 0x10 + static_cast<std::uint32_t>(pickCode(random));
        const int shape = pickSmall(random);
        visit.productVersion = late && shape < 40 ? "13.0" : versions[pickSmall(random) % 3];
        visit.headCode = head;
        visit.codes = Code(head);
        // A shape of 3 leaves the head alone, 1 adds 0x5, 0 adds 0x2, and 10 adds both.
        if (shape % 3 != 0) {
            visit.codes += "+" + Code(0x5);
        }
        if (shape % 5 == 0) {
            visit.codes += "+" + Code(0x2);
        }
        visit.outcome = KbLinkStore::Outcome::Article;
        visit.article = "https://kb.example.com/" + Code(head);
        visit.productBuild = "4021";
        visit.productText = "Studio";
        visit.productNumber = editions[pickSmall(random) % 2];
        visit.osName = pickSmall(random) < 90 ? "Windows" : "WinPE";
        visit.osVersion = "10.0.19045";
        visit.osBitness = pickSmall(random) < 80 ? "64" : "86";
        visit.uiLanguage = languages[pickSmall(random) % 4];
        // Sixty letters and the last four hex digits make 64 characters. With 40 possible endings,
        // runs repeat across visits, so counting runs differs from counting visits.
        visit.run = std::string(60, 'a') + Code(static_cast<std::uint32_t>(pickSmall(random) % 40)).substr(6);
        visits.push_back(std::move(visit));
    }
    // Edge cases, placed on purpose: 0x00000099 is seen only on the last day,
    // in 13.0 alone; 0x00000088 and 0x00000089 are tied with three visits each
    // on the last day; a link without an error.
    const std::int64_t lastDay = kFixtureStart + (static_cast<std::int64_t>(days) - 1) * 86400;
    for (int i = 0; i < 3; ++i) {
        for (const std::uint32_t code : {0x88u, 0x89u, 0x99u}) {
            KbLinkStore::Visit visit = visits[static_cast<std::size_t>(i)];
            visit.hour = lastDay + 3600 * (i + 1);
            visit.headCode = code;
            // 0x88 and 0x99 name each other as the cause; 0x89 gets 0x98.
            visit.codes = Code(code) + "+" + Code(0x88 + 0x99 - code);
            visit.productVersion = code == 0x99 ? "13.0" : "12.5";
            visits.push_back(std::move(visit));
        }
    }
    KbLinkStore::Visit noError = visits.front();
    noError.headCode.reset();
    noError.codes.clear();
    noError.outcome = KbLinkStore::Outcome::DefaultArticle;
    visits.push_back(noError);
    return visits;
}

}  // namespace KbLinkStoreTest
