// Writes sample charts, tables and user pages into a folder, with a manifest
// of what they should show, for page_samples_check.py to read with Python's own
// XML, CSV and JSON readers.
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iostream>

#include "charts.h"
#include "table_export.h"
#include "user_pages.h"

namespace {

using KbLinkServe::ChartValue;
using KbLinkServe::DayValue;
using nlohmann::json;

// Opened as binary so that the bytes on disk are those of the text, with no translation of line
// ends, which matters for the CRLF inside a table cell. The one check after writing also covers a
// file that could not be opened, because the stream stays failed. main does not catch the
// exception, so the run ends there without reaching the manifest.
void Write(const std::string& folder, const std::string& name, const std::string& text) {
    std::ofstream file(folder + "/" + name, std::ios::binary);
    file << text;
    if (!file) {
        throw std::runtime_error("cannot write " + name);
    }
}

// Gives the value a JSON reader should find for a cell. Whole numbers stay integers:
// 9007199254740993 is 2^53 + 1 and would become ...992 as a double. JSON has no not-a-number or
// infinity, so those become null. The last std::get relies on double being the one type left.
json CellJson(const KbLinkServe::TableCell& cell) {
    if (const auto* text = std::get_if<std::string>(&cell)) {
        return *text;
    }
    if (const auto* whole = std::get_if<std::int64_t>(&cell)) {
        return *whole;
    }
    const double value = std::get<double>(cell);
    return std::isfinite(value) ? json(value) : json(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: page_samples FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    json manifest;

    // The values mix markup characters, a label too long to fit, an empty link and a zero. The
    // manifest keeps the raw strings, which an XML reader should get back once the escapes are
    // undone.
    const std::vector<ChartValue> bars{
        {"0x0000001A", 1234, "/support/insights/code/0x0000001A"},
        {"<script>alert(\"x\")</script> & more", 617.5, "/support/insights/code/?a=1&b=<2>"},
        {"a label much longer than the room there is for it, with ünïcödé", 0.25, ""},
        {"zero", 0, "/z"},
    };
    // Made an array before anything is added, so a chart without values is listed as [] and not as
    // null.
    manifest["charts"]["bar.svg"] = json::array();
    for (const ChartValue& bar : bars) {
        manifest["charts"]["bar.svg"].push_back({bar.label, bar.value, bar.link});
    }
    Write(folder, "bar.svg", KbLinkServe::BarChartSvg("Top codes <7 days> & \"more\"", bars));
    manifest["charts"]["bar_empty.svg"] = json::array();
    Write(folder, "bar_empty.svg", KbLinkServe::BarChartSvg("No codes", {}));

    std::vector<DayValue> days;
    for (int day = 1; day <= 31; ++day) {
        // Evaluated from left to right: day 1 is 37 % 11 = 4, times 10.0 is 40; day 11 gives 0.
        // The values thus jump between 0 and 100 in tens.
        days.push_back({"2026-12-" + std::string(day < 10 ? "0" : "") + std::to_string(day), (day * 37) % 11 * 10.0});
    }
    manifest["days"]["line.svg"] = json::array();
    for (const DayValue& day : days) {
        manifest["days"]["line.svg"].push_back({day.day, day.value});
    }
    Write(folder, "line.svg", KbLinkServe::LineChartSvg("Visits per day", days));
    // The inner json::array is needed: the library reads a braced list of pairs that start with a
    // string as an object, so {{"2026-12-24", 3}} would become a key with a value instead of a
    // row.
    manifest["days"]["line_one.svg"] = json::array({json::array({"2026-12-24", 3})});
    Write(folder, "line_one.svg", KbLinkServe::LineChartSvg("One day", {{"2026-12-24", 3}}));
    manifest["days"]["line_empty.svg"] = json::array();
    Write(folder, "line_empty.svg", KbLinkServe::LineChartSvg("No days", {}));

    KbLinkServe::Table table;
    table.columns = {"code", "visits", "share", "note"};
    // The number types are spelled out so that each cell takes the intended alternative of the
    // variant. The cells cover what a writer can get wrong: 0.1 + 0.2 needs 17 digits to read back
    // the same, one note needs CSV quoting for its comma, quotes and line break, and two texts
    // start with "=" and "@", which spreadsheets take for formulas.
    table.rows = {
        {std::string("0x0000001A"), std::int64_t{1234}, 1234.0 / 1851.5, std::string("plain")},
        {std::string("0x0000002B"), std::int64_t{-3}, 0.1 + 0.2, std::string("a, \"quoted\"\r\nline")},
        {std::string("=cmd|' /C calc'!A0"), std::int64_t{0}, std::nan(""), std::string("@SUM(1)")},
        {std::string("caf\xC3\xA9"), std::int64_t{9007199254740993}, 12.5, std::string("")},
    };
    manifest["table"]["columns"] = table.columns;
    for (const auto& row : table.rows) {
        json cells = json::array();
        for (const auto& cell : row) {
            cells.push_back(CellJson(cell));
        }
        manifest["table"]["rows"].push_back(cells);
    }
    Write(folder, "table.csv", KbLinkServe::TableCsv(table));
    Write(folder, "table.json", KbLinkServe::TableJson(table));
    Write(folder, "table.html", KbLinkServe::TableHtml(table, "Codes & <shares>"));

    // Angle brackets, ampersands and quotes sit in the product, the description, the site name and
    // the home link, so each page has to escape them, while the manifest further down records them
    // raw.
    const KbLinkServe::ErrorOrigin origin{"Example <Writer>", "12.5", 0x1A, "The disk & \"drive\" are full."};
    const KbLinkServe::SiteLinks site{"Example & Co", "https://kb.example.com/?a=1&b=2", "mailto:help@example.com"};
    for (KbLinkServe::PageLanguage language :
         {KbLinkServe::PageLanguage::English, KbLinkServe::PageLanguage::German, KbLinkServe::PageLanguage::French,
          KbLinkServe::PageLanguage::Spanish, KbLinkServe::PageLanguage::Japanese,
          KbLinkServe::PageLanguage::SimplifiedChinese}) {
        // The tag serves both as part of the file names and as the language recorded for the page,
        // so it must differ between languages or one page would overwrite another.
        const std::string tag = KbLinkServe::PageLanguageTag(language);
        const KbLinkServe::UserPage noArticle = KbLinkServe::NoArticleUserPage(language, origin, site);
        const KbLinkServe::UserPage damaged = KbLinkServe::DamagedLinkUserPage(language, site);
        Write(folder, "no_article_" + tag + ".html", noArticle.bodyHtml);
        Write(folder, "damaged_" + tag + ".html", damaged.bodyHtml);
        // Here the braces are meant to form an object, as each inner pair starts with a string.
        manifest["pages"].push_back({{"file", "no_article_" + tag + ".html"}, {"lang", tag}, {"title", noArticle.title}});
        manifest["pages"].push_back({{"file", "damaged_" + tag + ".html"}, {"lang", tag}, {"title", damaged.title}});
    }
    manifest["origin"] = {{"product", origin.product}, {"version", origin.version}, {"description", origin.description}};
    manifest["site"] = {{"name", site.siteName}, {"home", site.homeUrl}, {"contact", site.contactUrl}};
    // Written last, after all the entries have been gathered and the files they name are in place.
    Write(folder, "manifest.json", manifest.dump(2));
    return 0;
}
