/*
 * Writes the visits of a range of days to a stream as CSV. The store calls back once per visit,
 * and the callback quotes the fields, joins them and writes the line before it returns, so no list
 * of visits builds up here.
 */
#include "csv_export.h"

#include <cstdio>

#include "visit_from_report.h"

namespace KbLinkStore {

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    // Quotes inside are doubled: a"b becomes "a""b".
    std::string field = "\"";
    for (char c : text) {
        field += c;
        if (c == '"') {
            field += '"';
        }
    }
    return field + "\"";
}

std::int64_t WriteVisitsCsv(VisitStore& store, std::int64_t fromDay, std::int64_t toDay, std::ostream& out) {
    // These names stand in the order of `fields` below; a column changed in one must change in the
    // other.
    out << "hour,outcome,article,codes,head_code,product_version,product_build,product_text,extra_text,"
           "product_number,os_name,os_version,os_bitness,ui_language,run\r\n";
    std::int64_t count = 0;
    // The end bound is the start of the day after toDay, so that toDay is covered whole.
    store.ForEachVisit(fromDay * SecondsPerDay, (toDay + 1) * SecondsPerDay, [&](const Visit& visit) {
        const std::string head = visit.headCode ? CodesText({*visit.headCode}) : std::string();
        const std::string fields[] = {HourText(visit.hour), OutcomeName(visit.outcome), visit.article,
                                      visit.codes,          head,                       visit.productVersion,
                                      visit.productBuild,   visit.productText,          visit.extraText,
                                      visit.productNumber,  visit.osName,               visit.osVersion,
                                      visit.osBitness,      visit.uiLanguage,           visit.run};
        std::string line;
        for (const std::string& field : fields) {
            // An empty line marks the first field, so the first column must not be empty, or its
            // comma would be lost.
            line += (line.empty() ? "" : ",") + CsvField(field);
        }
        out << line << "\r\n";
        ++count;
    });
    return count;
}

}  // namespace KbLinkStore
