/*
 * Writes one Table as CSV, JSON or HTML, with the type held in each cell deciding how it is
 * treated. Texts are escaped as the format needs, whole numbers are written as they are, and
 * finite doubles are rounded by Shown, which JSON calls directly and the other two reach through
 * NumberText. That shared step keeps a number the same in every form.
 */
#include "table_export.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "pages.h"

namespace KbLinkServe {
namespace {

// The value as NumberText shows it, so that JSON holds the number people see.
double Shown(double value) {
    // Rounds to four decimals: 0.123456 becomes 1234.56, then 1235, then 0.1235.
    const double rounded = std::round(value * 10000) / 10000;
    // A very large value overflows to infinity when multiplied; it has no decimals to round, so it
    // is returned unchanged.
    return std::isfinite(rounded) ? rounded : value;
}

std::string CellText(const TableCell& cell) {
    if (const auto* text = std::get_if<std::string>(&cell)) {
        return *text;
    }
    if (const auto* whole = std::get_if<std::int64_t>(&cell)) {
        return std::to_string(*whole);
    }
    return NumberText(std::get<double>(cell));
}

std::string CsvField(const TableCell& cell) {
    std::string text = CellText(cell);
    // Only text cells are guarded: the number -5 stays -5, while the text "-5" gets the
    // apostrophe. This comes before the quoting, so the apostrophe ends up inside the quotes.
    if (std::holds_alternative<std::string>(cell) && !text.empty() &&
        std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        text.insert(0, 1, '\'');
    }
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside a quoted field is doubled, so a"b is written as "a""b".
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

std::string CsvLine(const std::vector<TableCell>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        line += (i == 0 ? "" : ",") + CsvField(cells[i]);
    }
    return line + "\r\n";
}

nlohmann::json JsonCell(const TableCell& cell) {
    if (const auto* text = std::get_if<std::string>(&cell)) {
        return *text;
    }
    if (const auto* whole = std::get_if<std::int64_t>(&cell)) {
        return *whole;
    }
    const double value = std::get<double>(cell);
    // JSON has no form for not-a-number or infinity, so null is written where CSV and HTML have an
    // empty cell.
    return std::isfinite(value) ? nlohmann::json(Shown(value)) : nlohmann::json(nullptr);
}

}  // namespace

std::string NumberText(double value) {
    if (!std::isfinite(value)) {
        return {};
    }
    const double shown = Shown(value);
    // Doubles hold whole numbers exactly up to about 9.007e15, so below this limit the cast loses
    // nothing. The test is on the rounded value: 3.00001 gives "3", and -0.00001 gives "0" without
    // a sign.
    if (std::fabs(shown) < 9.0e15 && shown == std::floor(shown)) {
        return std::to_string(static_cast<long long>(shown));
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", shown);
    std::string trimmed = text;
    // "0.5000" becomes "0.5". The search stops at the point, so 9.0e15 keeps the zeros before it
    // and then loses the point itself.
    trimmed.erase(trimmed.find_last_not_of('0') + 1);
    if (trimmed.back() == '.') {
        trimmed.pop_back();
    }
    return trimmed;
}

Table ValuesTable(std::string labelColumn, std::string valueColumn, const std::vector<ChartValue>& values) {
    Table table;
    table.columns = {std::move(labelColumn), std::move(valueColumn)};
    for (const ChartValue& value : values) {
        table.rows.push_back({value.label, value.value});
        // Pushed once for each row, even when empty, because TableHtml finds a row's link by the
        // row's index.
        table.rowLinks.push_back(value.link);
    }
    return table;
}

std::string TableCsv(const Table& table) {
    // The column names become text cells, so they get the same quoting and formula guard as the
    // rows.
    std::string csv = CsvLine(std::vector<TableCell>(table.columns.begin(), table.columns.end()));
    for (const std::vector<TableCell>& row : table.rows) {
        csv += CsvLine(row);
    }
    return csv;
}

std::string TableJson(const Table& table) {
    nlohmann::json rows = nlohmann::json::array();
    for (const std::vector<TableCell>& row : table.rows) {
        nlohmann::json cells = nlohmann::json::array();
        for (const TableCell& cell : row) {
            cells.push_back(JsonCell(cell));
        }
        rows.push_back(std::move(cells));
    }
    // Each inner pair starts with a string, which makes the library build an object here and not
    // an array.
    const nlohmann::json document{{"columns", table.columns}, {"rows", std::move(rows)}};
    // The default error handler would throw on bytes that are not UTF-8. The -1 writes everything
    // on one line, and false leaves other characters unescaped.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string TableHtml(const Table& table, std::string_view caption) {
    std::string html = "<table>\n";
    if (!caption.empty()) {
        html += "<caption>" + Html(caption) + "</caption>\n";
    }
    html += "<tr>";
    for (const std::string& column : table.columns) {
        html += "<th scope=\"col\">" + Html(column) + "</th>";
    }
    html += "</tr>\n";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        html += "<tr>";
        for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
            const TableCell& cell = table.rows[r][c];
            std::string text = Html(CellText(cell));
            // The text is already escaped when the link is put around it, so the link's own markup
            // stays intact. The size test covers tables without row links.
            if (c == 0 && r < table.rowLinks.size() && !table.rowLinks[r].empty()) {
                text = "<a href=\"" + Html(table.rowLinks[r]) + "\">" + text + "</a>";
            }
            html += std::holds_alternative<std::string>(cell) ? "<td>" : "<td class=\"number\">";
            html += text + "</td>";
        }
        html += "</tr>\n";
    }
    return html + "</table>\n";
}

}  // namespace KbLinkServe
