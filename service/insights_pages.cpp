// The insights pages: each a list of named tables, shown as HTML with a chart
// where one helps, and each table also offered as CSV and JSON with the same
// numbers (?table=NAME&format=csv).
#include <algorithm>
#include <map>
#include <set>

#include "charts.h"
#include "insights.h"
#include "pages.h"
#include "routes.h"
#include "table_export.h"
#include "visit.h"
#include "visit_store.h"

namespace KbLinkServe {
namespace {

using KbLinkStore::VisitCount;
using KbLinkStore::VisitCountRow;

// Caps the rows and the bars of the overview alike. Ranks and shares are worked out over all codes
// before the cut.
constexpr std::size_t kTopCodes = 20;
constexpr std::size_t kCodesPerVersion = 5;
// Counts the code columns only; the version column comes on top of them.
constexpr std::size_t kVersionColumns = 10;

// One table serves the page and both downloads. The name is the section's id and the value of
// table= in the download links, so it must be unique within its page, and changing it breaks links
// already handed out.
struct NamedTable {
    std::string name;
    std::string caption;
    Table table;
    std::string chartSvg;  // empty: the table alone
};

struct InsightsPage {
    std::string title;
    // Goes into the body as it is, so it must be finished markup with any outside text already
    // escaped.
    std::string leadHtml;
    std::vector<NamedTable> tables;
};

// Links without an error get an empty link, because the code page takes only a hex label and would
// answer "(no error)" with 400. The window's query goes along, so the linked page counts the same
// hours.
std::string CodePageLink(std::int64_t code, const InsightsWindow& window) {
    return code < 0 ? std::string() : "/support/insights/code?code=" + CodeLabel(code) + "&" + window.query;
}

// One cell of text per row value, visits and runs as numbers.
std::vector<ChartValue> CodeBars(const std::vector<RankedCode>& codes, const InsightsWindow& window) {
    std::vector<ChartValue> bars;
    for (const RankedCode& code : codes) {
        bars.push_back({CodeLabel(code.code), static_cast<double>(code.visits), CodePageLink(code.code, window)});
    }
    return bars;
}

// Every day of the window, those without visits as 0.
std::vector<DayValue> DaysOf(const std::vector<VisitCountRow>& byDay, const InsightsWindow& window) {
    std::map<std::int64_t, std::int64_t> visits;
    for (const VisitCountRow& row : byDay) {
        // Assigns instead of adding, so it relies on the store giving one row per day.
        visits[row.number] = row.visits;
    }
    std::vector<DayValue> days;
    const std::int64_t first = KbLinkStore::DayNumber(window.fromHour);
    // The end is exclusive; one second less keeps a window that ends at midnight from gaining an
    // empty day. A 7d window asked for at 10:25 starts at 11:00 seven days earlier and so touches
    // eight days, the first and last only in part.
    const std::int64_t last = KbLinkStore::DayNumber(window.toHour - 1);
    for (std::int64_t day = first; day <= last; ++day) {
        const auto found = visits.find(day);
        days.push_back({KbLinkStore::DayText(day), found == visits.end() ? 0.0 : static_cast<double>(found->second)});
    }
    return days;
}

// Chart and table are made from the same list, so they show the same days and numbers. The chart
// needs doubles; the cast turns them back into whole numbers for the table and its downloads.
NamedTable DaysTable(const std::string& name, const std::string& caption, const std::vector<DayValue>& days) {
    NamedTable named{name, caption, Table{{"day", "visits"}, {}, {}}, LineChartSvg(caption, days)};
    for (const DayValue& day : days) {
        named.table.rows.push_back({day.day, static_cast<std::int64_t>(day.value)});
    }
    return named;
}

// Counts with their share of `total`, labelled by `label`.
NamedTable SharesTable(const std::string& name, const std::string& caption, const std::string& column,
                       const std::vector<VisitCountRow>& rows, std::int64_t total,
                       std::string (*label)(const VisitCountRow&)) {
    NamedTable named{name, caption, Table{{column, "visits", "share", "runs"}, {}, {}}, {}};
    for (const VisitCountRow& row : rows) {
        // The share is a fraction, not a percentage: 30 visits of 120 give 0.25. The total comes
        // from the caller and is not summed from the rows; a total of zero gives 0 instead of a
        // division by zero.
        named.table.rows.push_back({label(row), row.visits,
                                    total > 0 ? static_cast<double>(row.visits) / static_cast<double>(total) : 0.0,
                                    row.runs});
    }
    return named;
}

std::string TextLabel(const VisitCountRow& row) { return row.text.empty() ? "(none)" : row.text; }
// Only "86" and "64" are translated; another detail is shown as it stands, and an empty one adds
// nothing. Text "10.0" with detail "64" gives "10.0 64-bit", and empty text with detail "86" gives
// "(none) 32-bit".
std::string OsLabel(const VisitCountRow& row) {
    const std::string bitness = row.detail == "86" ? "32-bit" : row.detail == "64" ? "64-bit" : row.detail;
    return TextLabel(row) + (bitness.empty() ? "" : " " + bitness);
}

// Expects the rows of an All count, whose first row holds the totals. A window without visits may
// come back with no row at all, which reads as 0.
std::int64_t TotalOf(const std::vector<VisitCountRow>& all, bool runs = false) {
    return all.empty() ? 0 : runs ? all.front().runs : all.front().visits;
}

InsightsPage OverviewPage(KbLinkStore::VisitStore& store, const InsightsWindow& window, const ArticleRules& rules) {
    KbLinkStore::VisitCounter counter(store);
    const InsightsWindow before = PreviousWindow(window);
    const std::vector<VisitCountRow> all = counter.Count(VisitCount::All, window.fromHour, window.toHour, {});
    // The ranking needs the code counts of both windows, but the total of the current one only,
    // since shares are not compared across windows.
    const std::vector<RankedCode> ranked =
        RankCodes(counter.Count(VisitCount::ByCode, window.fromHour, window.toHour, {}),
                  counter.Count(VisitCount::ByCode, before.fromHour, before.toHour, {}), TotalOf(all), rules);
    InsightsPage page{"Insights: overview", {}, {}};
    page.tables.push_back({"summary", "Visits and runs", Table{{"visits", "runs"}, {{TotalOf(all), TotalOf(all, true)}}, {}}, {}});
    // Cut after ranking, so the places are those among all codes. The min keeps the end iterator
    // inside the list when there are fewer codes than the cap.
    std::vector<RankedCode> top(ranked.begin(), ranked.begin() + std::min(ranked.size(), kTopCodes));
    NamedTable codes{"top-codes", "Top head codes",
                     Table{{"code", "visits", "share", "runs", "rank", "places up", "article"}, {}, {}},
                     BarChartSvg("Visits per head code", CodeBars(top, window))};
    for (const RankedCode& code : top) {
        // A number, so that the downloads give it as one; "new" for a code the window before did not show.
        const std::optional<int> change = RankChange(code);
        codes.table.rows.push_back({CodeLabel(code.code), code.visits, code.share, code.runs,
                                    static_cast<std::int64_t>(code.rank),
                                    change ? TableCell(static_cast<std::int64_t>(*change)) : TableCell(std::string("new")),
                                    std::string(ArticleStateText(code.article))});
        // Pushed in step with the row above, so that links and rows match by position; a row
        // without a link still needs its empty entry.
        codes.table.rowLinks.push_back(CodePageLink(code.code, window));
    }
    page.tables.push_back(std::move(codes));
    page.tables.push_back(DaysTable(
        "days", "Visits per day",
        DaysOf(counter.Count(VisitCount::ByDay, window.fromHour, window.toHour, {}), window)));
    return page;
}

InsightsPage GapsPage(KbLinkStore::VisitStore& store, const InsightsWindow& window, const ArticleRules& rules) {
    KbLinkStore::VisitCounter counter(store);
    const std::vector<VisitCountRow> all = counter.Count(VisitCount::All, window.fromHour, window.toHour, {});
    // No counts of the window before are passed, as these tables show no change of rank. The total
    // still covers all visits, so the shares listed here need not add up to 1.
    const std::vector<RankedCode> ranked =
        RankCodes(counter.Count(VisitCount::ByCode, window.fromHour, window.toHour, {}), {}, TotalOf(all), rules);
    InsightsPage page{"Insights: gaps", "<p>The most visited codes without an article of their own: what to write next.</p>\n", {}};
    for (const ArticleState state : {ArticleState::None, ArticleState::Default}) {
        NamedTable named{state == ArticleState::None ? "no-article" : "default-article",
                         state == ArticleState::None ? "Codes with no article" : "Codes sent to the default article",
                         Table{{"code", "visits", "share", "runs"}, {}, {}}, {}};
        for (const RankedCode& code : ranked) {
            // Leaves out links without an error (-1) and code 0, which need no article. Codes with
            // an article of their own match neither state and appear in neither table; the rest
            // keep their rank order.
            if (code.article == state && code.code > 0) {
                named.table.rows.push_back({CodeLabel(code.code), code.visits, code.share, code.runs});
                named.table.rowLinks.push_back(CodePageLink(code.code, window));
            }
        }
        page.tables.push_back(std::move(named));
    }
    return page;
}

// Codes are parted by single spaces within one cell; an empty list gives an empty cell.
std::string CodesText(const std::vector<std::int64_t>& codes) {
    std::string text;
    for (const std::int64_t code : codes) {
        text += (text.empty() ? "" : " ") + CodeLabel(code);
    }
    return text;
}

// The first table reads the counts from 0 up to the window's end, the other two only the window
// itself. A version may therefore stand in the first table and be absent from the others.
InsightsPage VersionsPage(KbLinkStore::VisitStore& store, const InsightsWindow& window) {
    KbLinkStore::VisitCounter counter(store);
    // New and gone are judged against everything the store holds, not only the window.
    const std::vector<VisitCountRow> ever =
        counter.Count(VisitCount::ByCodeVersion, 0, window.toHour, {});
    const std::vector<VisitCountRow> inWindow =
        counter.Count(VisitCount::ByCodeVersion, window.fromHour, window.toHour, {});
    InsightsPage page{"Insights: product versions",
                      "<p>New: codes never seen in an earlier version. Gone: codes of the version before that this "
                      "one no longer shows. Both count every visit the store holds up to the window's end.</p>\n",
                      {}};
    NamedTable changes{"changes", "What each version changed", Table{{"version", "new codes", "gone codes"}, {}, {}}, {}};
    for (const VersionChange& change : VersionChanges(ever)) {
        changes.table.rows.push_back({change.version, CodesText(change.newCodes), CodesText(change.goneCodes)});
    }
    page.tables.push_back(std::move(changes));

    // Uses the same order as VersionChanges, so that versions run alike in all three tables.
    std::map<std::string, std::vector<VisitCountRow>, bool (*)(const std::string&, const std::string&)> byVersion(
        VersionBefore);
    // Visits per code over all versions in the window; they decide which codes get a column in the
    // grid.
    std::map<std::int64_t, std::int64_t> codeTotals;
    for (const VisitCountRow& row : inWindow) {
        byVersion[row.text].push_back(row);  // most visited first, as the store gives them
        codeTotals[row.number] += row.visits;
    }
    NamedTable top{"top-by-version", "Top codes per version", Table{{"version", "code", "visits", "runs"}, {}, {}}, {}};
    for (const auto& [version, rows] : byVersion) {
        // Takes the first rows as they come, without sorting, so the result is right only while
        // the store's order survives the grouping above.
        for (std::size_t i = 0; i < rows.size() && i < kCodesPerVersion; ++i) {
            top.table.rows.push_back({version, CodeLabel(rows[i].number), rows[i].visits, rows[i].runs});
        }
    }
    page.tables.push_back(std::move(top));

    std::vector<std::pair<std::int64_t, std::int64_t>> columns(codeTotals.begin(), codeTotals.end());
    // The map gives the codes in ascending order and the stable sort keeps it among equals: totals
    // of 4, 9 and 4 for codes 1, 2 and 3 give the columns 2, 1, 3.
    std::stable_sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    columns.resize(std::min(columns.size(), kVersionColumns));
    NamedTable grid{"version-by-code", "Visits by version and code (the most visited codes)", Table{{"version"}, {}, {}}, {}};
    // The headings and the cells below walk the same list, which is what puts each number under
    // its code.
    for (const auto& column : columns) {
        grid.table.columns.push_back(CodeLabel(column.first));
    }
    for (const auto& [version, rows] : byVersion) {
        std::vector<TableCell> cells{version};
        for (const auto& column : columns) {
            const auto found = std::find_if(rows.begin(), rows.end(),
                                            [&](const VisitCountRow& row) { return row.number == column.first; });
            // A version that did not show the code gets a 0, not a gap, so each row is as long as
            // the heading. The zero is typed as a 64-bit integer to match the visits.
            cells.emplace_back(found == rows.end() ? std::int64_t{0} : found->visits);
        }
        grid.table.rows.push_back(std::move(cells));
    }
    page.tables.push_back(std::move(grid));
    return page;
}

InsightsPage CodePage(KbLinkStore::VisitStore& store, const InsightsWindow& window, const ArticleRules& rules,
                      std::int64_t code) {
    KbLinkStore::VisitCounter counter(store);
    // Fixes the window and the code for every count on this page, so that all the tables describe
    // the same visits and can share one total.
    const auto count = [&](VisitCount by) { return counter.Count(by, window.fromHour, window.toHour, code); };
    const std::vector<VisitCountRow> all = count(VisitCount::All);
    const std::int64_t total = TotalOf(all);
    InsightsPage page{"Insights: " + CodeLabel(code), {}, {}};
    page.tables.push_back({"summary", "Visits and runs", Table{{"visits", "runs"}, {{total, TotalOf(all, true)}}, {}}, {}});
    page.tables.push_back(DaysTable("trend", "Visits per day", DaysOf(count(VisitCount::ByDay), window)));
    page.tables.push_back(SharesTable("versions", "By product version", "version", count(VisitCount::ByVersion), total, TextLabel));
    page.tables.push_back(SharesTable("os", "By OS and bitness", "OS", count(VisitCount::ByOs), total, OsLabel));
    page.tables.push_back(SharesTable("languages", "By UI language", "language", count(VisitCount::ByLanguage), total, TextLabel));
    page.tables.push_back(SharesTable("editions", "By edition (product number)", "product number", count(VisitCount::ByEdition), total, TextLabel));
    // One visit can have several causes, so these shares may add up to more than 1: if each of 10
    // visits has the same two codes beneath it, both rows show 1.0.
    NamedTable causes{"causes", "Codes found beneath it in the chain", Table{{"code", "visits", "share"}, {}, {}}, {}};
    for (const VisitCountRow& row : CausesBeneath(count(VisitCount::ByChain))) {
        causes.table.rows.push_back({CodeLabel(row.number), row.visits,
                                     total > 0 ? static_cast<double>(row.visits) / static_cast<double>(total) : 0.0});
        causes.table.rowLinks.push_back(CodePageLink(row.number, window));
    }
    page.tables.push_back(std::move(causes));
    NamedTable articles{"articles", "Its articles", Table{{"line", "versions", "product", "OS", "languages", "article"}, {}, {}}, {}};
    // The check guards the cast to 32 bits, which would otherwise turn a larger or negative number
    // into some other code.
    if (code >= 0 && code <= 0xFFFFFFFF) {
        for (const ArticleRule* rule : rules.RulesFor(static_cast<std::uint32_t>(code))) {
            std::string versions;
            // Either bound may be missing: both give "from 9.1 before 9.3", the upper alone
            // "before 9.3", and neither an empty cell. The space is added only when a lower bound
            // was written.
            if (rule->from) {
                versions += "from " + std::to_string(rule->from->major) + "." + std::to_string(rule->from->minor);
            }
            if (rule->before) {
                versions += std::string(versions.empty() ? "" : " ") + "before " + std::to_string(rule->before->major) +
                            "." + std::to_string(rule->before->minor);
            }
            std::string languages;
            for (const std::string& language : rule->languages) {
                languages += (languages.empty() ? "" : " ") + language;
            }
            // Conditions a rule does not set become empty cells. A rule without a code shows the
            // default note in the versions column instead of any bounds.
            articles.table.rows.push_back({static_cast<std::int64_t>(rule->line),
                                           rule->code ? versions : "(the default rule)",
                                           rule->product ? std::to_string(*rule->product) : std::string(),
                                           rule->os.value_or(""), languages, rule->article});
        }
    }
    page.tables.push_back(std::move(articles));
    return page;
}

// The first row of links changes the page and keeps the window; the second changes the window and
// keeps the page.
std::string NavigationHtml(const InsightsWindow& window, const std::string& extra) {
    std::string html = "<nav class=\"insights\"><p>";
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {"/support/insights", "Overview"}, {"/support/insights/gaps", "Gaps"},
             {"/support/insights/versions", "Versions"}}) {
        html += "<a href=\"" + Html(path + "?" + window.query) + "\">" + name + "</a> ";
    }
    html += "</p><p>Window: ";
    for (const auto& [query, name] : std::vector<std::pair<std::string, std::string>>{
             {"window=24h", "24 hours"}, {"window=7d", "7 days"}, {"window=30d", "30 days"}}) {
        // A link that starts with "?" keeps the path but replaces the whole query, so the code
        // must be added again through extra, or the code page would answer 400.
        html += "<a href=\"?" + Html(query + extra) + "\">" + name + "</a> ";
    }
    return html + "</p></nav>\n";
}

Reply PageReply(const InsightsPage& page, const InsightsWindow& window, const std::string& extra) {
    // The second hour shown is the exclusive end: for to=2026-12-24 it is the start of the 25th.
    std::string body = NavigationHtml(window, extra) + "<p>" + Html(window.label) + " (" +
                       Html(KbLinkStore::HourText(window.fromHour)) + " to " +
                       Html(KbLinkStore::HourText(window.toHour)) + ")</p>\n" + page.leadHtml;
    for (const NamedTable& named : page.tables) {
        body += "<section class=\"insight\" id=\"" + Html(named.name) + "\"><h2>" + Html(named.caption) + "</h2>\n";
        if (!named.chartSvg.empty()) {
            body += named.chartSvg;
        }
        // Repeats everything that made this page, for example
        // "?window=7d&code=0x0000001A&table=trend&format=csv". It is built as plain text and
        // escaped as a whole where it enters the markup.
        const std::string download = "?" + window.query + extra + "&table=" + named.name + "&format=";
        body += TableHtml(named.table, named.caption) + "<p class=\"downloads\"><a href=\"" + Html(download + "csv") +
                "\">CSV</a> <a href=\"" + Html(download + "json") + "\">JSON</a></p>\n</section>\n";
    }
    return Reply{200, "text/html; charset=utf-8", Page(page.title, body), {}};
}

}  // namespace

// Checks the request before touching the store, builds the whole page, and only then chooses
// between HTML and a single table. A download thus runs the same counts as the page, at the same
// cost, and its numbers come from the same code.
Reply InsightsRoute(const Service& service, std::string_view path, std::string_view query, std::int64_t nowSeconds) {
    if (service.storeUrl.empty()) {
        return Reply{404, "text/html; charset=utf-8",
                     Page("No visits to show", "<p>This service keeps no visits (--store none).</p>\n"), {}};
    }
    const std::optional<InsightsWindow> window = ParseWindow(query, nowSeconds);
    if (!window) {
        return Reply{400, "text/html; charset=utf-8",
                     Page("Which window?", "<p>The window is window=24h, 7d or 30d, or from=YYYY-MM-DD&amp;to=YYYY-MM-DD "
                                           "with from not after to.</p>\n"),
                     {}};
    }
    // Stays empty for all pages but the code page, the only one that needs more than the window to
    // be asked for again.
    std::string extra;
    // Declared outside the try block because it outlives the store: the tables hold finished
    // values, and rendering starts after the store object is gone.
    InsightsPage page;
    try {
        // Opened for each request and released at the end of the block, also on the early return
        // and when a count throws.
        const std::unique_ptr<KbLinkStore::VisitStore> store = KbLinkStore::OpenStore(service.storeUrl);
        if (path == "/support/insights") {
            page = OverviewPage(*store, *window, service.articles);
        } else if (path == "/support/insights/gaps") {
            page = GapsPage(*store, *window, service.articles);
        } else if (path == "/support/insights/versions") {
            page = VersionsPage(*store, *window);
        } else {
            // Any path not matched above ends up here, so the caller must pass on only the paths
            // of these pages. A missing code becomes empty text, which does not parse and gets the
            // same 400 as a malformed one.
            const std::optional<std::int64_t> code = ParseCodeLabel(QueryValue(query, "code").value_or(""));
            if (!code) {
                return Reply{400, "text/html; charset=utf-8",
                             Page("Which code?", "<p>The code is written 0x and eight digits 0-9 A-F.</p>\n"), {}};
            }
            // Written from the parsed number, not copied from the query, so it holds nothing but
            // the label's own characters.
            extra = "&code=" + CodeLabel(*code);
            page = CodePage(*store, *window, service.articles, *code);
        }
    } catch (const KbLinkStore::StoreError&) {
        // The store's message may name its address; the page does not.
        return Reply{503, "text/html; charset=utf-8",
                     Page("The visits cannot be read now", "<p>The store does not answer; try again shortly.</p>\n"), {}};
    }
    const std::optional<std::string> table = QueryValue(query, "table");
    if (!table) {
        return PageReply(page, *window, extra);
    }
    // A table named without a format is sent as CSV; a format without a table is not looked at,
    // and the HTML page is returned above.
    const std::string format = QueryValue(query, "format").value_or("csv");
    for (const NamedTable& named : page.tables) {
        if (named.name == *table && (format == "csv" || format == "json")) {
            return format == "csv" ? Reply{200, "text/csv; charset=utf-8", TableCsv(named.table), {}}
                                   : Reply{200, "application/json", TableJson(named.table), {}};
        }
    }
    // Reached when the page has no table of that name, or when the format is neither csv nor json.
    return StatusRoute(404);
}

}  // namespace KbLinkServe
