// Tables of the insights pages and their downloads: the same rows as HTML, as
// CSV (RFC 4180) and as JSON, every number written the same way in all three.
#ifndef KB_LINK_SERVICE_TABLE_EXPORT_H
#define KB_LINK_SERVICE_TABLE_EXPORT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace KbLinkServe {

// A labelled value, the record behind a bar of a chart and a row of a table;
// `link` (may be empty) leads to the label's own page.
struct ChartValue {
    std::string label;
    double value = 0;
    std::string link;
};

using TableCell = std::variant<std::string, std::int64_t, double>;

struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<TableCell>> rows;  // each as long as `columns`
    std::vector<std::string> rowLinks;         // none, or one per row (may be empty): the first cell's link
};

// A number as every page, table and download writes it: whole numbers without
// a point, others with at most four decimals; not-a-number and infinities as
// an empty text.
std::string NumberText(double value);

// A column of labels and one of values, each label linked.
Table ValuesTable(std::string labelColumn, std::string valueColumn, const std::vector<ChartValue>& values);

// A header line and one line per row, CR LF after each. A text cell that a
// spreadsheet would take for a formula (=, +, -, @, tab, CR first) gets a
// leading apostrophe, so that opening the download runs nothing.
std::string TableCsv(const Table& table);

// {"columns": [...], "rows": [[...], ...]}: numbers as JSON numbers, texts
// as strings (a byte that is not UTF-8 becomes U+FFFD).
std::string TableJson(const Table& table);

// The table as HTML, every text escaped; number cells carry class "number".
std::string TableHtml(const Table& table, std::string_view caption);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_TABLE_EXPORT_H
