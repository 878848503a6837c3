// The service's page building blocks at the sizes an operator and the insights
// pages reach: an article file of many codes, read at start and consulted on
// every redirect, and the charts and downloads of a page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "article_rules.h"
#include "charts.h"
#include "language_tags.h"
#include "table_export.h"

namespace {

// The result is ten characters, such as 0x00000007 for 7, so the buffer has room to spare.
std::string CodeText(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

// Per code: one rule for 12.x in two languages, one from 13.0 on, and a default.
std::string RulesFile(std::uint32_t codes) {
    // The file holds two rules per code and the default, so 100 codes make 201 rules. Each rule
    // for a code can end in a comma because the default follows as the last element.
    std::string file = "{\"rules\": [\n";
    for (std::uint32_t code = 1; code <= codes; ++code) {
        const std::string name = CodeText(code);
        file += "{\"code\": \"" + name + "\", \"versions\": {\"from\": \"12.0\", \"before\": \"13.0\"}, " +
                "\"languages\": [\"en\", \"de\"], \"article\": \"https://kb.example.com/{lang}/" + name + "\"},\n" +
                "{\"code\": \"" + name + "\", \"versions\": {\"from\": \"13.0\"}, \"article\": \"https://kb.example.com/" +
                name + "-13\"},\n";
    }
    return file + "{\"code\": \"default\", \"article\": \"https://kb.example.com/\"}\n]}";
}

void ReadRules(benchmark::State& state) {
    const std::string file = RulesFile(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(KbLinkServe::ParseArticleRules(file, "articles.json"));
    }
    // Counting the file's bytes gives a throughput, which can be compared between the small and
    // the large file.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(ReadRules)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void FindArticle(benchmark::State& state) {
    const std::uint32_t codes = static_cast<std::uint32_t>(state.range(0));
    // Parsed before the loop, so only the lookup is timed.
    const KbLinkServe::ArticleRules rules = KbLinkServe::ParseArticleRules(RulesFile(codes), "articles.json");
    KbLinkServe::LinkFacts link;
    // Version 12.5 falls within the 12.0 to 13.0 rule of each code and outside the one from 13.0
    // on. The accepted languages put French, which no rule names, ahead of English, which the
    // first rule does.
    link.productVersion = KbLinkServe::ProductVersion{12, 5};
    link.uiLanguage = KbLinkServe::LanguageTagOfKeyText("0x0407");
    link.acceptLanguage = KbLinkServe::AcceptLanguageRanges("fr, en;q=0.5");
    std::uint32_t code = 0;
    for (auto _ : state) {
        // Cycles through 1 to `codes`, so each lookup has rules of its own code and successive
        // ones differ: with 100 codes, 99 gives 100 and 100 gives 1 again.
        link.headCode = code % codes + 1;
        ++code;
        benchmark::DoNotOptimize(KbLinkServe::FindArticle(rules, link));
    }
}
BENCHMARK(FindArticle)->Arg(100)->Arg(10000);

void BarChart(benchmark::State& state) {
    std::vector<KbLinkServe::ChartValue> values;
    for (std::uint32_t code = 1; code <= 20; ++code) {
        // The values fall from 1000 to 50, and the floating-point division keeps fractions such as
        // 333.33 for the third bar.
        values.push_back({CodeText(code), 1000.0 / code, "/support/insights/code/" + CodeText(code)});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(KbLinkServe::BarChartSvg("Top codes", values));
    }
}
BENCHMARK(BarChart);

void LineChart(benchmark::State& state) {
    std::vector<KbLinkServe::DayValue> days;
    for (int day = 0; day < 365; ++day) {
        // The remainder is taken first, so the values climb from 0 to 1600 and restart every 17
        // days: day 20 gives 300. The points share one date text and differ in value only.
        days.push_back({"2026-01-01", static_cast<double>(day % 17 * 100)});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(KbLinkServe::LineChartSvg("Visits per day", days));
    }
}
BENCHMARK(LineChart);

void TableDownloads(benchmark::State& state) {
    KbLinkServe::Table table;
    table.columns = {"code", "visits", "share"};
    for (std::uint32_t code = 1; code <= 10000; ++code) {
        // One text, one integer and one floating-point cell per row, so both writers format each
        // kind. The braces widen the code to 64 bits before the multiplication.
        table.rows.push_back({CodeText(code), std::int64_t{code} * 3, 1.0 / code});
    }
    for (auto _ : state) {
        // Both formats are written in each iteration, so the figure is their sum.
        benchmark::DoNotOptimize(KbLinkServe::TableCsv(table));
        benchmark::DoNotOptimize(KbLinkServe::TableJson(table));
    }
}
BENCHMARK(TableDownloads)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines the main function that runs every benchmark linked into the program, so no other source
// of that program may define one.
BENCHMARK_MAIN();
