// Each store's SQL is one plain-text file beside its code, built into the
// program; its statements are sections that start with a line
// "-- name: NAME". Values always travel as bound parameters.
#ifndef KB_LINK_SERVICE_STORE_SQL_TEXT_H
#define KB_LINK_SERVICE_STORE_SQL_TEXT_H

#include <string>
#include <string_view>
#include <vector>

namespace KbLinkStore {

// The text of section `name`, without its name line. Throws std::logic_error
// for a section the file does not have: a fault of the build, not of the store.
std::string SqlSection(std::string_view file, std::string_view name);

// The statements that write a closed day's counts, one per kind, in both files.
const std::vector<std::string>& DayCountStatements();

// The SQL files, as built into the program.
std::string_view SqliteSql();
std::string_view PostgresSql();

}  // namespace KbLinkStore

#endif  // KB_LINK_SERVICE_STORE_SQL_TEXT_H
