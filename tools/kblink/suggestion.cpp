/*
 * Scores candidate names against a mistyped word with an edit-distance table. NearestName strips
 * the dashes from both sides, then keeps the lowest score from EditDistance that stays under a
 * limit set by the word's length.
 */
#include "suggestion.h"

#include <algorithm>

namespace KbLinkTool {
namespace {

std::string_view WithoutDashes(std::string_view word) {
    const std::size_t first = word.find_first_not_of('-');
    return first == std::string_view::npos ? std::string_view() : word.substr(first);
}

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
    // Three rows of the distance table suffice: a swap looks two rows back.
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    // Row 0: building the first j characters of `b` from nothing takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            // For "ab" and "ba" this gives before[0] + 1 = 1, where substitutions alone give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // Rotates the rows: `before` gets row i - 1, `previous` row i, and `current` the oldest,
        // to be overwritten. The result is therefore in `previous`, also when `a` is empty.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::optional<std::string> NearestName(std::string_view typed, const std::vector<std::string>& names) {
    const std::string_view word = WithoutDashes(typed);
    const std::size_t allowed = std::max<std::size_t>(1, word.size() / 3);
    std::optional<std::string> nearest;
    // One above the limit, so that the strict comparison below still admits a distance equal to
    // `allowed`.
    std::size_t best = allowed + 1;
    for (const std::string& name : names) {
        const std::size_t distance = EditDistance(word, WithoutDashes(name));
        // A distance as long as the word replaces it whole: "-x" is not a slip for "-o".
        if (distance < best && distance < word.size()) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

}  // namespace KbLinkTool
