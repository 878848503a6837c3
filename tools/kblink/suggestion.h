// The name a mistyped word was most likely meant to be, for "did you mean"
// hints on the command line.
#ifndef KB_LINK_TOOLS_KBLINK_SUGGESTION_H
#define KB_LINK_TOOLS_KBLINK_SUGGESTION_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KbLinkTool {

// The Damerau-Levenshtein distance in its optimal-string-alignment form: the
// fewest insertions, deletions, substitutions and swaps of two neighbouring
// characters that turn `a` into `b`, no substring edited twice. A swap counts
// once because it is the commonest slip of a typing hand.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The name of `names` nearest to `typed`, or nothing when none is near
// enough: at most one edit for every three characters of `typed` (one for a
// shorter word, and fewer edits than it has characters), leading dashes not
// counted, so that a short word does not suggest an unrelated one. Of equally
// near names the first is taken.
std::optional<std::string> NearestName(std::string_view typed, const std::vector<std::string>& names);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_SUGGESTION_H
