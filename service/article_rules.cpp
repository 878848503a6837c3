/*
 * Turns a JSON text of article rules into checked rules, and picks the article address for a
 * link's facts. ParseArticleRules feeds the text through CountingIterator into LocatedReader,
 * which builds the document and notes the line of each value. One of two readers then makes rules
 * of it, and CheckRulesDiffer refuses two rules that could match one link with neither more
 * specific. Input that is refused ends in a ConfigError naming file and line. FindArticle looks up
 * the rules for the link's code, keeps the most specific match and fills in its language; it
 * relies on that check for a single best match.
 */
#include "article_rules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "language_tags.h"
#include "service_config.h"

namespace KbLinkServe {
namespace {

using Json = nlohmann::json;

ConfigError FileError(const std::string& name, std::size_t line, const std::string& message) {
    return ConfigError(name + ":" + std::to_string(line) + ": " + message);
}

// Folds ASCII letters only, whatever the locale. The sizes are compared first because std::equal
// takes its length from a alone and would read past the end of a shorter b.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// These four are the only white space JSON allows between its tokens.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The lines of a text, counted as a reader moves forward through it. The line
// of a position is that of the last byte before it that is not white space,
// because the JSON reader may have looked one byte past a number.
class LineCounter {
public:
    explicit LineCounter(std::string_view text) : text_(text) {}

    // Offsets must not go down from call to call: the count goes on from the last one, so each
    // line break is counted once however many values ask.
    std::size_t LineBefore(std::size_t offset) {
        offset = std::min(offset, text_.size());
        if (offset >= counted_) {
            line_ += static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_),
                                                         text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
            counted_ = offset;
        }
        std::size_t line = line_;
        for (std::size_t at = counted_; at > 0 && IsSpace(text_[at - 1]); --at) {
            line -= text_[at - 1] == '\n' ? 1 : 0;
        }
        return line;
    }

private:
    std::string_view text_;
    std::size_t counted_ = 0;
    std::size_t line_ = 1;
};

// Hands the JSON reader the text byte by byte and counts the bytes it took,
// which is where the reader stands when it reports an event.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Copies share one counter, so the reader may pass iterators by value, but moving two copies
    // over the same byte would count it twice. The counter must outlive them all.
    CountingIterator(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        ++*taken_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

private:
    const char* at_;
    std::size_t* taken_;
};

// Adds one step to a JSON pointer, with ~ written ~0 and / written ~1. A member a/b under /rules
// becomes /rules/a~1b, so a slash in a name can't be taken for another level. Going byte by byte
// keeps the added ~ from being escaped again.
std::string PointerStep(const std::string& parent, const std::string& step) {
    std::string escaped;
    for (char c : step) {
        escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    }
    return parent + "/" + escaped;
}

// A JSON document with the line of each value, by JSON pointer; a member's
// line is that of its name. JSON leaves a repeated member name open and a
// plain reader keeps the last one, so a repeated name is refused here, so
// that no rule is dropped without a word.
class LocatedReader : public nlohmann::json_sax<Json> {
public:
    // Keeps a view of the text and a pointer to the count, so both must outlive the reader. The
    // count has to be the one the iterators raise, or the lines mean nothing.
    LocatedReader(std::string_view text, const std::size_t* taken) : lines_(text), taken_(taken) {}

    bool null() override { return Value(nullptr); }
    bool boolean(bool value) override { return Value(value); }
    bool number_integer(number_integer_t value) override { return Value(value); }
    bool number_unsigned(number_unsigned_t value) override { return Value(value); }
    bool number_float(number_float_t value, const string_t&) override { return Value(value); }
    bool string(string_t& value) override { return Value(value); }
    // JSON text holds no binary values; the reader never reports one.
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return Open(Json::object()); }
    bool start_array(std::size_t) override { return Open(Json::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    bool key(string_t& name) override {
        Frame& frame = frames_.back();
        // The names are kept for each open object, so the same name may come again in a nested or
        // neighbouring object. Returning false stops the parse.
        if (!frame.names.insert(name).second) {
            fault_ = {Line(), "a member name appears twice in one object"};
            return false;
        }
        frame.key = name;
        // Noted before the value is read, so a value that begins on a later line is still reported
        // at its name. Place therefore notes no line for members.
        lineOf_.emplace(PointerStep(frame.pointer, name), Line());
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        fault_ = {Line(), "not a JSON document"};
        return false;
    }

    Json& Document() { return document_; }
    const std::map<std::string, std::size_t>& Lines() const { return lineOf_; }
    const std::optional<std::pair<std::size_t, std::string>>& Fault() const { return fault_; }

private:
    // A container still being read. Its value pointer leads into document_ and stays good while
    // the frame is open: a parent array grows only after the frames of its earlier elements have
    // closed, so no push_back moves a container still in use.
    struct Frame {
        Json* value;
        std::string pointer;
        // The name read last, which the next value placed in this object goes under; unused for
        // arrays.
        std::string key;
        std::set<std::string> names;
        std::size_t index = 0;
    };

    std::size_t Line() { return lines_.LineBefore(*taken_); }

    // Places a value in its parent; answers the value's place and pointer.
    std::pair<Json*, std::string> Place(Json value) {
        // No open frame means this is the outermost value, whose JSON pointer is the empty text.
        if (frames_.empty()) {
            document_ = std::move(value);
            lineOf_.emplace("", Line());
            return {&document_, ""};
        }
        Frame& parent = frames_.back();
        if (parent.value->is_array()) {
            std::string pointer = PointerStep(parent.pointer, std::to_string(parent.index++));
            lineOf_.emplace(pointer, Line());
            parent.value->push_back(std::move(value));
            return {&parent.value->back(), pointer};
        }
        Json& member = (*parent.value)[parent.key];
        member = std::move(value);
        return {&member, PointerStep(parent.pointer, parent.key)};
    }

    bool Value(Json value) {
        Place(std::move(value));
        return true;
    }

    // Unlike Value, keeps the place of what it put in, because the values that follow belong
    // inside it until Close drops the frame.
    bool Open(Json container) {
        auto [value, pointer] = Place(std::move(container));
        frames_.push_back({value, std::move(pointer), {}, {}});
        return true;
    }

    bool Close() {
        frames_.pop_back();
        return true;
    }

    LineCounter lines_;
    const std::size_t* taken_;
    Json document_;
    std::vector<Frame> frames_;
    std::map<std::string, std::size_t> lineOf_;
    std::optional<std::pair<std::size_t, std::string>> fault_;
};

// A document read with its lines, and the file's name, for messages.
struct RulesFile {
    // Both members are references, so a RulesFile is good only as long as the name and the reader
    // that owns the lines.
    const std::string& name;
    const std::map<std::string, std::size_t>& lines;

    std::size_t LineOf(const std::string& pointer) const {
        const auto found = lines.find(pointer);
        return found == lines.end() ? 1 : found->second;
    }
    ConfigError Error(const std::string& pointer, const std::string& message) const {
        return FileError(name, LineOf(pointer), message);
    }
};

std::optional<std::uint32_t> ParseDecimal(std::string_view text) {
    // Ten digits at most keep the number within unsigned long long, so stoull can't throw; the
    // check below then takes 4294967295 and refuses 4294967296. Signs and spaces are refused,
    // leading zeros are not: 007 is 7.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const unsigned long long value = std::stoull(std::string(text));
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

const char* const CodeForm = "a code is written 0x and eight digits 0-9 A-F, or \"default\"";

// A code as the record's codes text writes it, or "default" (none).
bool ParseRuleCode(const std::string& text, std::optional<std::uint32_t>& code) {
    if (text == "default") {
        code.reset();
        return true;
    }
    // Each code has just one spelling, as lower-case digits and a short form are refused; with
    // repeated names refused too, the flat form can't hold one code twice. The fixed length also
    // means that stoul gets eight hex digits, which fit 32 bits. 0x0000000A gives 10.
    if (text.size() != 10 || text.compare(0, 2, "0x") != 0 ||
        text.find_first_not_of("0123456789ABCDEF", 2) != std::string::npos) {
        return false;
    }
    code = static_cast<std::uint32_t>(std::stoul(text.substr(2), nullptr, 16));
    return true;
}

constexpr std::string_view LanguagePlaceholder = "{lang}";

// The address goes into a Location header, {lang} filled with a language tag,
// so it must be one line of printable ASCII; braces are left for {lang} alone.
std::optional<std::string> ArticleAddressFault(std::string address, bool hasLanguages) {
    bool placeholder = false;
    // Works on its own copy of the address, putting a plain xx for each placeholder. What is left
    // is checked like any other address, so a stray brace is found, and {lang} may even begin the
    // host.
    for (std::size_t at; (at = address.find(LanguagePlaceholder)) != std::string::npos;) {
        address.replace(at, LanguagePlaceholder.size(), "xx");
        placeholder = true;
    }
    if (placeholder && !hasLanguages) {
        return "{lang} is only filled in a rule with \"languages\"";
    }
    // Without the placeholder the list of languages would have no effect on the address.
    if (!placeholder && hasLanguages) {
        return "a rule with \"languages\" puts {lang} in its article's address";
    }
    const bool scheme = address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
    // The place of the first byte of the host: 8 for https, 7 for http. The scheme must be in
    // lower case.
    const std::size_t host = scheme ? address.find("://") + 3 : 0;
    // Bytes of UTF-8 text fail here whether char is signed or not: they are either below zero or
    // above 0x7F.
    const bool printable = std::all_of(address.begin(), address.end(),
                                       [](char c) { return c > 0x20 && c < 0x7F && c != '{' && c != '}'; });
    // The size is tested before address[host] is read, so a bare scheme is refused without looking
    // past its end.
    if (!scheme || address.size() <= host || std::string_view("/?#").find(address[host]) != std::string::npos ||
        !printable) {
        return "an article is an absolute http or https address";
    }
    return std::nullopt;
}

void CheckMembers(const Json& object, const std::string& pointer, std::initializer_list<const char*> known,
                  const RulesFile& file) {
    // An unknown member is an error rather than passed over: a misspelt condition that was dropped
    // would leave a rule matching more links than it was written for.
    for (const auto& item : object.items()) {
        if (std::none_of(known.begin(), known.end(), [&](const char* name) { return item.key() == name; })) {
            throw file.Error(PointerStep(pointer, item.key()), "unknown member");
        }
    }
}

ProductVersion ReadVersion(const Json& value, const std::string& pointer, const RulesFile& file) {
    std::optional<ProductVersion> version;
    // Only text is taken. As a JSON number 12.10 would be the same as 12.1, which is another
    // version.
    if (value.is_string()) {
        version = ParseProductVersion(value.get<std::string>());
    }
    if (!version) {
        throw file.Error(pointer, "a version is written as text, MAJOR.MINOR or MAJOR, such as \"12.5\"");
    }
    return *version;
}

void ReadVersions(const Json& versions, const std::string& pointer, ArticleRule& rule, const RulesFile& file) {
    if (!versions.is_object() || versions.empty()) {
        throw file.Error(pointer, "\"versions\" is an object with \"from\", \"before\" or both");
    }
    CheckMembers(versions, pointer, {"from", "before"}, file);
    if (versions.contains("from")) {
        rule.from = ReadVersion(versions["from"], PointerStep(pointer, "from"), file);
    }
    if (versions.contains("before")) {
        rule.before = ReadVersion(versions["before"], PointerStep(pointer, "before"), file);
        // The range takes in "from" and leaves out "before", so equal ends hold no version and are
        // refused as well. A missing "from" counts as the lowest version, which makes this test
        // work for "before" alone.
        if (!(rule.from.value_or(ProductVersion{}) < *rule.before)) {
            throw file.Error(pointer, "the rule can never match: \"from\" must come before \"before\"");
        }
    }
}

void ReadLanguages(const Json& languages, const std::string& pointer, ArticleRule& rule, const RulesFile& file) {
    if (!languages.is_array() || languages.empty()) {
        throw file.Error(pointer, "\"languages\" is a list of one or more language tags");
    }
    for (std::size_t i = 0; i < languages.size(); ++i) {
        const std::string at = PointerStep(pointer, std::to_string(i));
        if (!languages[i].is_string() || !IsLanguageTag(languages[i].get<std::string>())) {
            throw file.Error(at, "a language is a tag such as \"de\" or \"pt-BR\"");
        }
        const std::string tag = languages[i].get<std::string>();
        // Case makes no difference in a tag, so pt-BR and pt-br are the same language. The tag is
        // kept as written, and in the file's order, since ArticleLanguage falls back to the first
        // one.
        if (std::any_of(rule.languages.begin(), rule.languages.end(),
                        [&](const std::string& known) { return SameIgnoringCase(known, tag); })) {
            throw file.Error(at, "a language appears twice");
        }
        rule.languages.push_back(tag);
    }
}

ArticleRule ReadRule(const Json& object, const std::string& pointer, const RulesFile& file) {
    if (!object.is_object()) {
        throw file.Error(pointer, "a rule is an object with \"code\" and \"article\"");
    }
    CheckMembers(object, pointer, {"code", "versions", "product", "os", "languages", "article"}, file);
    ArticleRule rule;
    // Kept in the rule because CheckRulesDiffer names lines when the pointers are no longer at
    // hand.
    rule.line = file.LineOf(pointer);
    const auto member = [&](const char* name) { return PointerStep(pointer, name); };
    // contains must come first: on a const Json, operator[] with a missing name is undefined. The
    // error points at the member if there is one, else at the rule; "article" below is handled
    // alike.
    if (!object.contains("code") || !object["code"].is_string() ||
        !ParseRuleCode(object["code"].get<std::string>(), rule.code)) {
        throw file.Error(object.contains("code") ? member("code") : pointer, CodeForm);
    }
    if (object.contains("versions")) {
        ReadVersions(object["versions"], member("versions"), rule, file);
    }
    if (object.contains("product")) {
        const Json& product = object["product"];
        // The JSON reader gives whole numbers without a sign as unsigned, so -1, 1.0 and "1" are
        // all refused before the range is looked at.
        if (!product.is_number_unsigned() || product.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            throw file.Error(member("product"), "a product number is a whole number from 0 to 4294967295");
        }
        rule.product = product.get<std::uint32_t>();
    }
    if (object.contains("os")) {
        const Json& os = object["os"];
        // The library sends no other name, so a rule for another could never match.
        if (!os.is_string() || (os != "Windows" && os != "WinPE")) {
            throw file.Error(member("os"), "the OS is \"Windows\" or \"WinPE\", the names links carry");
        }
        rule.os = os.get<std::string>();
    }
    if (object.contains("languages")) {
        ReadLanguages(object["languages"], member("languages"), rule, file);
    }
    if (!object.contains("article") || !object["article"].is_string()) {
        throw file.Error(object.contains("article") ? member("article") : pointer,
                         "a rule has an \"article\": an absolute http or https address");
    }
    rule.article = object["article"].get<std::string>();
    // Must come after the languages are read, because whether {lang} is required or refused
    // depends on them.
    if (const std::optional<std::string> fault = ArticleAddressFault(rule.article, !rule.languages.empty())) {
        throw file.Error(member("article"), *fault);
    }
    return rule;
}

std::vector<ArticleRule> ReadRuleForm(const Json& document, const RulesFile& file) {
    // Allowing "rules" alone keeps the two forms apart: a code beside "rules" is an unknown
    // member.
    CheckMembers(document, "", {"rules"}, file);
    const Json& rules = document["rules"];
    if (!rules.is_array()) {
        throw file.Error("/rules", "\"rules\" is a list of rules");
    }
    std::vector<ArticleRule> read;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        read.push_back(ReadRule(rules[i], PointerStep("/rules", std::to_string(i)), file));
    }
    return read;
}

// Each member is a code and its address, with no further conditions. An empty object gives no
// rules and is accepted.
std::vector<ArticleRule> ReadFlatForm(const Json& document, const RulesFile& file) {
    std::vector<ArticleRule> read;
    for (const auto& item : document.items()) {
        const std::string pointer = PointerStep("", item.key());
        ArticleRule rule;
        rule.line = file.LineOf(pointer);
        if (!ParseRuleCode(item.key(), rule.code)) {
            throw file.Error(pointer, CodeForm);
        }
        if (!item.value().is_string()) {
            throw file.Error(pointer, "an article is an absolute http or https address");
        }
        // This form has no place for languages, so an address with {lang} is refused.
        if (const std::optional<std::string> fault = ArticleAddressFault(item.value().get<std::string>(), false)) {
            throw file.Error(pointer, *fault);
        }
        rule.article = item.value().get<std::string>();
        read.push_back(std::move(rule));
    }
    // The object's members come back sorted by name; the file's order reads better in messages.
    std::sort(read.begin(), read.end(), [](const ArticleRule& a, const ArticleRule& b) { return a.line < b.line; });
    return read;
}

// Stands for a missing "from", so that an open lower end compares like any other.
ProductVersion LowestVersion() { return {}; }

// The versions a rule takes, [low, high), high none for no upper end.
bool RangesMeet(const ArticleRule& a, const ArticleRule& b) {
    // Two ranges share a version exactly when the higher of their lower ends lies below both upper
    // ends. For [10.0, 12.0) and [12.0, none) that is 12.0, which is not below 12.0, so they don't
    // meet.
    const ProductVersion low = std::max(a.from.value_or(LowestVersion()), b.from.value_or(LowestVersion()));
    if (a.before && !(low < *a.before)) {
        return false;
    }
    return !b.before || low < *b.before;
}

// Whether a's range lies inside b's, the ends included.
bool RangeWithin(const ArticleRule& a, const ArticleRule& b) {
    const bool lowInside = !(a.from.value_or(LowestVersion()) < b.from.value_or(LowestVersion()));
    // If b has no upper end, any end of a fits; if only a has none, it reaches beyond b. Equal
    // ranges lie within each other, which CompareSpecificity depends on.
    const bool highInside = !b.before || (a.before && !(*b.before < *a.before));
    return lowInside && highInside;
}

// Whether some link could match both rules.
bool CanMeet(const ArticleRule& a, const ArticleRule& b) {
    // A condition that is missing takes any value, so only two conditions that are both given and
    // differ keep rules apart. Languages play no part, because they choose the address and not the
    // match.
    const bool codes = !a.code || !b.code || *a.code == *b.code;
    const bool products = !a.product || !b.product || *a.product == *b.product;
    const bool systems = !a.os || !b.os || *a.os == *b.os;
    return codes && products && systems && RangesMeet(a, b);
}

// A condition one rule has and the other lacks makes the first more specific.
std::optional<Specificity> CompareNamed(bool a, bool b) {
    // No answer when both or neither have the condition; the caller then goes on to its next test.
    if (a == b) {
        return std::nullopt;
    }
    return a ? Specificity::MoreSpecific : Specificity::LessSpecific;
}

// Each rule checked against the earlier ones for the same code: a rule naming
// a code always beats a default one, so only those of one code can clash.
void CheckRulesDiffer(const std::vector<ArticleRule>& rules, const std::string& name) {
    // The default rules share the empty key and are checked against one another. The pointers lead
    // into rules, which must not change during the loop.
    std::map<std::optional<std::uint32_t>, std::vector<const ArticleRule*>> byCode;
    for (const ArticleRule& later : rules) {
        std::vector<const ArticleRule*>& earlierOfCode = byCode[later.code];
        for (const ArticleRule* earlier : earlierOfCode) {
            const Specificity order = CompareSpecificity(later, *earlier);
            // Both tests are needed. Rules for products 1 and 2 compare as Equal but never meet,
            // so they may stand together. Ranges [10.0, 12.0) and [11.0, 13.0) overlap with
            // neither inside the other, so a link with 11.5 would have no best rule.
            if (CanMeet(later, *earlier) && (order == Specificity::Equal || order == Specificity::Incomparable)) {
                throw FileError(name, later.line,
                                "this rule and the rule on line " + std::to_string(earlier->line) +
                                    " can match the same link, and neither is more specific");
            }
        }
        earlierOfCode.push_back(&later);
    }
}

}  // namespace

bool operator<(const ProductVersion& a, const ProductVersion& b) {
    // Compares the parts as numbers, major first, so 12.5 comes before 12.10.
    return std::pair(a.major, a.minor) < std::pair(b.major, b.minor);
}

bool operator==(const ProductVersion& a, const ProductVersion& b) {
    return a.major == b.major && a.minor == b.minor;
}

std::optional<ProductVersion> ParseProductVersion(std::string_view text) {
    // Without a dot the whole text is the major part and minor is 0, so 12 equals 12.0. Only the
    // first dot splits: 12.5.1 leaves 5.1 as the minor part, which is refused for its dot, and 12.
    // is refused for its empty one.
    const std::size_t dot = text.find('.');
    const std::optional<std::uint32_t> major = ParseDecimal(text.substr(0, dot));
    const std::optional<std::uint32_t> minor =
        dot == std::string_view::npos ? std::optional<std::uint32_t>(0) : ParseDecimal(text.substr(dot + 1));
    if (!major || !minor) {
        return std::nullopt;
    }
    return ProductVersion{*major, *minor};
}

ArticleRules ParseArticleRules(std::string_view text, const std::string& name) {
    // Shared by the reader and both iterators, and so declared before them.
    std::size_t taken = 0;
    LocatedReader reader(text, &taken);
    const CountingIterator begin(text.data(), &taken);
    const CountingIterator end(text.data() + text.size(), &taken);
    if (!Json::sax_parse(begin, end, &reader) || reader.Fault()) {
        // The fallback covers a parse that stopped with no fault noted.
        const auto fault = reader.Fault().value_or(std::pair<std::size_t, std::string>{1, "not a JSON document"});
        throw FileError(name, fault.first, fault.second);
    }
    const Json& document = reader.Document();
    const RulesFile file{name, reader.Lines()};
    if (!document.is_object()) {
        throw file.Error("", "the articles are a JSON object: {\"rules\": [...]} or codes and addresses");
    }
    // "rules" can't be mistaken for a code, so its presence alone tells the forms apart.
    std::vector<ArticleRule> rules =
        document.contains("rules") ? ReadRuleForm(document, file) : ReadFlatForm(document, file);
    // Done before the rules are handed over, since FindArticleRule counts on every two rules that
    // match one link being in order.
    CheckRulesDiffer(rules, name);
    return ArticleRules(std::move(rules));
}

bool RuleMatches(const ArticleRule& rule, const LinkFacts& link) {
    // A head code of 0 counts as no code, so only default rules can match such a link. A rule
    // without a code skips this test and takes any link's code.
    if (rule.code && (!link.headCode || *link.headCode == 0 || *link.headCode != *rule.code)) {
        return false;
    }
    if (rule.product && link.productNumber != rule.product) {
        return false;
    }
    if (rule.os && link.osName != rule.os) {
        return false;
    }
    if (rule.from || rule.before) {
        // A rule with either end needs a link that carries a version. From 12.0 before 12.5 takes
        // 12.0 and 12.4 but not 12.5.
        if (!link.productVersion || *link.productVersion < rule.from.value_or(LowestVersion()) ||
            (rule.before && !(*link.productVersion < *rule.before))) {
            return false;
        }
    }
    return true;
}

Specificity CompareSpecificity(const ArticleRule& a, const ArticleRule& b) {
    // The conditions are weighed in a fixed order: code, product, version range, OS. The first
    // that differs decides, so a rule naming a product beats one that has only a narrow range.
    // Only the presence of code, product and OS is compared, not their values, so the answer
    // matters only for rules that can meet.
    if (const auto order = CompareNamed(a.code.has_value(), b.code.has_value())) {
        return *order;
    }
    if (const auto order = CompareNamed(a.product.has_value(), b.product.has_value())) {
        return *order;
    }
    const bool aWithin = RangeWithin(a, b);
    const bool bWithin = RangeWithin(b, a);
    if (aWithin != bWithin) {
        return aWithin ? Specificity::MoreSpecific : Specificity::LessSpecific;
    }
    // At this point both are inside or neither is. Neither means the ranges overlap in part or lie
    // apart; both means they are equal, and the OS decides.
    if (!aWithin) {
        return Specificity::Incomparable;
    }
    return CompareNamed(a.os.has_value(), b.os.has_value()).value_or(Specificity::Equal);
}

// The index holds positions rather than pointers, so it stays right when the object is copied or
// moved.
ArticleRules::ArticleRules(std::vector<ArticleRule> rules) : rules_(std::move(rules)) {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        if (rules_[i].code) {
            byCode_[*rules_[i].code].push_back(i);
        } else {
            defaults_.push_back(i);
        }
    }
}

// Gives the rules listed under the code, then the default ones, each group in the order of rules_.
// A missing or unlisted code gives the defaults alone. The pointers are good only while this
// object lives unchanged.
std::vector<const ArticleRule*> ArticleRules::RulesFor(std::optional<std::uint32_t> code) const {
    std::vector<const ArticleRule*> found;
    if (code) {
        if (const auto of = byCode_.find(*code); of != byCode_.end()) {
            for (std::size_t i : of->second) {
                found.push_back(&rules_[i]);
            }
        }
    }
    for (std::size_t i : defaults_) {
        found.push_back(&rules_[i]);
    }
    return found;
}

const ArticleRule* FindArticleRule(const ArticleRules& rules, const LinkFacts& link) {
    const ArticleRule* best = nullptr;
    for (const ArticleRule* rule : rules.RulesFor(link.headCode)) {
        // The code is tested again here because a lookup with code 0 may list rules that
        // RuleMatches refuses. As rules matching one link are strictly ordered, the best one
        // doesn't depend on the order they come in.
        if (RuleMatches(*rule, link) && (!best || CompareSpecificity(*rule, *best) == Specificity::MoreSpecific)) {
            best = rule;
        }
    }
    return best;
}

// Tries the link's own UI language first, then the languages the request accepts, then the first
// one the rule lists. Empty for a rule without languages.
std::string ArticleLanguage(const ArticleRule& rule, const LinkFacts& link) {
    if (rule.languages.empty()) {
        return {};
    }
    if (link.uiLanguage) {
        if (std::optional<std::string> fit = LookupLanguage({*link.uiLanguage}, rule.languages)) {
            return *fit;
        }
    }
    return LookupLanguage(link.acceptLanguage, rule.languages).value_or(rule.languages.front());
}

std::string ArticleAddress(const ArticleRule& rule, const LinkFacts& link) {
    std::string address = rule.article;
    if (rule.languages.empty()) {
        return address;
    }
    const std::string language = ArticleLanguage(rule, link);
    for (std::size_t at = 0; (at = address.find(LanguagePlaceholder, at)) != std::string::npos;) {
        address.replace(at, LanguagePlaceholder.size(), language);
        // Goes on after the text just put in, so every placeholder is filled and the filled-in tag
        // is not searched again.
        at += language.size();
    }
    return address;
}

// No value when no rule matches, which can happen only if no default rule takes the link either.
std::optional<std::string> FindArticle(const ArticleRules& rules, const LinkFacts& link) {
    const ArticleRule* rule = FindArticleRule(rules, link);
    if (!rule) {
        return std::nullopt;
    }
    return ArticleAddress(*rule, link);
}

}  // namespace KbLinkServe
