/*
 * Writes a RawInfo as indented JSON text and reads such text back. Writing appends to one string,
 * each helper knowing the depth at which its value stands; data that cannot be a plain JSON string
 * becomes a one-member object, base64 for bytes and a list of numbers for UTF-16. Reading has two
 * stages: the parser's events build a tree of Values, noting a fault when one stops it, and
 * ReadDocument then walks the tree, checking names, kinds and ranges. A Where goes down that walk
 * so that a refusal can name its member; it views names in the tree, which must therefore outlive
 * it.
 */
#include "raw_info_json.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base64_text.h"
#include "format_error.h"
#include "hex_text.h"
#include "json_string.h"
#include "unicode_text.h"

namespace KbLinkRecord {
namespace {

// ---- Writing ----

void Indent(int depth, std::string& out) { out.append(static_cast<std::size_t>(2 * depth), ' '); }

// An object of one member whose value is already text, at `depth`.
void AppendSingleMemberObject(std::string_view name, const std::string& value, int depth, std::string& out) {
    // `value` goes in unchanged, so a value of several lines must already carry the indentation of
    // depth + 1 on its later lines.
    out += "{\n";
    Indent(depth + 1, out);
    AppendJsonString(name, out);
    out += ": ";
    out += value;
    out += '\n';
    Indent(depth, out);
    out += '}';
}

// Bytes that are UTF-8 stay readable as a string; others go out as {"base64": "..."}. ReadNarrow
// tells the two apart by the kind of the value, so the choice needs no extra mark.
void AppendNarrow(std::string_view bytes, int depth, std::string& out) {
    if (IsUtf8(bytes)) {
        AppendJsonString(bytes, out);
        return;
    }
    std::string base64;
    AppendJsonString(EncodeBase64(bytes), base64);
    AppendSingleMemberObject("base64", base64, depth, out);
}

// Text that does not convert is kept unit by unit as decimal numbers, so that ReadWide gets the
// same units back. The numbers stand at depth + 2 because the list is itself the value of a member
// at depth + 1.
void AppendWide(std::u16string_view units, int depth, std::string& out) {
    if (std::optional<std::string> text = Utf16ToPairedUtf8(units)) {
        AppendJsonString(*text, out);
        return;
    }
    std::string list = units.empty() ? "[]" : "[\n";
    for (std::size_t i = 0; i < units.size(); ++i) {
        Indent(depth + 2, list);
        list += std::to_string(static_cast<unsigned>(units[i]));
        list += i + 1 < units.size() ? ",\n" : "\n";
    }
    if (!units.empty()) {
        Indent(depth + 1, list);
        list += ']';
    }
    AppendSingleMemberObject("units", list, depth, out);
}

// The result is a quoted string, not a JSON number: code 5 at 8 digits becomes "0x00000005".
void AppendHex(std::uint64_t value, int digits, std::string& out) { AppendJsonString(HexText(value, digits), out); }

void AppendMemberName(std::string_view name, int depth, std::string& out) {
    Indent(depth, out);
    AppendJsonString(name, out);
    out += ": ";
}

// Keys are written in decimal without leading zeros, the one spelling ParseFieldKey takes. The
// depths are fixed, as "fields" stands directly in the document.
void AppendFields(const KbLink::FieldMap& fields, std::string& out) {
    if (fields.empty()) {
        out += "{}";
        return;
    }
    out += "{\n";
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        AppendMemberName(std::to_string(it->first), 2, out);
        AppendNarrow(it->second, 2, out);
        out += std::next(it) != fields.end() ? ",\n" : "\n";
    }
    out += "  }";
}

// Both numbers are padded to their full width, 8 digits for the 32-bit code and 16 for the extra
// value, which is also the most that ReadErrors lets through for each.
void AppendErrors(const std::vector<KbLink::ErrorEntry>& errors, std::string& out) {
    if (errors.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < errors.size(); ++i) {
        Indent(2, out);
        out += "{\n";
        AppendMemberName("code", 3, out);
        AppendHex(errors[i].code, 8, out);
        out += ",\n";
        AppendMemberName("extra", 3, out);
        AppendHex(errors[i].extra, 16, out);
        out += "\n    }";
        out += i + 1 < errors.size() ? ",\n" : "\n";
    }
    out += "  ]";
}

// ---- Reading ----

// A JSON value as the SAX parser reports it. The record is at most three
// containers deep, so deeper documents are refused while parsing and the
// tree's destruction stays shallow.
struct Member;
// Which part is filled depends on `kind`: `number` for Unsigned, `text` for String, `items` for
// Array, `members` for Object. Null, Boolean, Signed and Float keep their kind alone, which is
// enough to refuse them, since no member of a record takes one.
struct Value {
    enum class Kind { Null, Boolean, Signed, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    std::uint64_t number = 0;
    std::string text;
    std::vector<Value> items;
    std::vector<Member> members;
};
struct Member {
    std::string name;
    Value value;
};

// The deepest valid paths need exactly three: document, "errors" and one entry; document, "fields"
// and a base64 object; or document, "log" and its "units" list. A form with deeper nesting needs a
// higher limit here.
constexpr std::size_t kMaximumDepth = 3;

// Why the parser stopped, when it did.
struct ParseFault {
    enum class Kind { None, NotJson, NumberOutOfRange, TooDeep, RepeatedName };
    Kind kind = Kind::None;
    std::string detail;  // where the syntax fails, the number's member path or the repeated name
};

// Receives the parser's events in document order and hangs each value under the innermost open
// container. A callback that returns false ends the parse, so `fault` is set before that wherever
// the message needs more than "not JSON".
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    Value root;
    ParseFault fault;

    // Add never returns null; the comparison only yields the true that tells the parser to go on.
    bool null() override { return Add(Value::Kind::Null) != nullptr; }
    bool boolean(bool) override { return Add(Value::Kind::Boolean) != nullptr; }
    // The parser reports negative integers here and the others to number_unsigned, so a Signed
    // value is one that no range check could accept.
    bool number_integer(number_integer_t) override { return Add(Value::Kind::Signed) != nullptr; }
    bool number_unsigned(number_unsigned_t number) override {
        Value* value = Add(Value::Kind::Unsigned);
        value->number = number;
        return true;
    }
    bool number_float(number_float_t, const string_t&) override { return Add(Value::Kind::Float) != nullptr; }
    bool string(string_t& text) override {
        // The parser hands over its string for the callback to keep, so moving it saves a copy.
        Add(Value::Kind::String)->text = std::move(text);
        return true;
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return Open(Value::Kind::Object); }
    bool key(string_t& name) override {
        // The member starts with a Null value, and the event that follows fills it through
        // members.back() in Add. A name must therefore be in place before its value arrives.
        open_.back()->members.push_back(Member{std::move(name), {}});
        return true;
    }
    bool end_object() override {
        // JSON leaves a repeated member name open; the record format refuses it,
        // so that no value is dropped without a word.
        const std::vector<Member>& members = open_.back()->members;
        // Views are sorted instead of the members, which keep their document order. They stay
        // valid after the pop below, as that drops only a pointer and leaves the object in the
        // tree.
        std::vector<std::string_view> names;
        names.reserve(members.size());
        for (const Member& member : members) {
            names.emplace_back(member.name);
        }
        std::sort(names.begin(), names.end());
        open_.pop_back();
        const auto repeated = std::adjacent_find(names.begin(), names.end());
        if (repeated == names.end()) {
            return true;
        }
        fault = {ParseFault::Kind::RepeatedName, std::string(*repeated)};
        return false;
    }
    bool start_array(std::size_t) override { return Open(Value::Kind::Array); }
    bool end_array() override {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
        // The only range the parser checks is that of a number; that fault
        // names the member like every other fault does.
        if (dynamic_cast<const nlohmann::detail::out_of_range*>(&error) != nullptr) {
            // Reached for a number such as 1e999, which no double holds. The path is taken now,
            // while open_ still shows where the parser stands.
            fault = {ParseFault::Kind::NumberOutOfRange, PathBeingParsed()};
        } else {
            // The parser's own account names its insides (its exception
            // numbers, its token names); the place is what a person needs.
            fault = {ParseFault::Kind::NotJson, "a syntax error at byte " + std::to_string(position)};
        }
        return false;
    }

private:
    // The pointers lead into `root` and stay valid because only the innermost open container
    // grows: a vector that holds an open container gets no new element until that one is closed
    // and popped.
    std::vector<Value*> open_;  // the containers being filled, outermost first

    // The member path of the value the parser is reading, as in "errors.0.code".
    std::string PathBeingParsed() const {
        std::string path;
        for (std::size_t i = 0; i < open_.size(); ++i) {
            const Value& container = *open_[i];
            // No name has been read in this object yet, so the path ends at its parent.
            if (container.kind == Value::Kind::Object && container.members.empty()) {
                break;
            }
            // An array's element is added once its value is read, unless the
            // element is itself a container still open.
            const bool elementOpen = i + 1 < open_.size();
            // In the second entry of "errors", `items` already holds 2 and the entry is open, so
            // the index is 2 - 1 = 1 and the path "errors.1.code". For the second number of
            // "units", `items` holds 1 and nothing deeper is open, so the index is 1.
            path += path.empty() ? "" : ".";
            path += container.kind == Value::Kind::Array
                        ? std::to_string(container.items.size() - (elementOpen ? 1 : 0))
                        : container.members.back().name;
        }
        return path.empty() ? "the document" : path;
    }

    // Finds the place for the next value: the root when nothing is open, a new element in an
    // array, or the member that key() has just added. The pointer is for use at once, as a later
    // element may move this one.
    Value* Add(Value::Kind kind) {
        Value* value = nullptr;
        if (open_.empty()) {
            value = &root;
        } else if (open_.back()->kind == Value::Kind::Array) {
            value = &open_.back()->items.emplace_back();
        } else {
            value = &open_.back()->members.back().value;
        }
        value->kind = kind;
        return value;
    }

    bool Open(Value::Kind kind) {
        // Checked before Add, so a container beyond the limit never enters the tree.
        if (open_.size() == kMaximumDepth) {
            fault.kind = ParseFault::Kind::TooDeep;
            return false;
        }
        // The depth check bounds the size, so this one reservation serves the whole parse and
        // push_back does not allocate.
        open_.reserve(kMaximumDepth);
        open_.push_back(Add(kind));
        return true;
    }
};

// The member path of a value, as in "errors.0.code", kept as a chain of links
// on the stack and spelt out only for the message of a fault.
struct Where {
    // Points at the caller's Where, so a Where may be passed down to a callee but not kept after
    // its parent is gone. A temporary such as top.Member("fields") lasts until the call it is
    // passed to returns.
    const Where* parent = nullptr;
    std::string_view name;  // empty for an element of an array
    std::size_t index = 0;

    Where Member(std::string_view member) const { return Where{this, member, 0}; }
    Where Element(std::size_t element) const { return Where{this, {}, element}; }

    bool IsDocument() const { return parent == nullptr; }

    std::string Text() const {
        if (IsDocument()) {
            return "the document";
        }
        std::string own = name.empty() ? std::to_string(index) : std::string(name);
        // The recursion stops below the document, whose own words would otherwise start each path:
        // "errors.0.code", not "the document.errors.0.code".
        return parent->IsDocument() ? own : parent->Text() + "." + own;
    }
};

[[noreturn]] void Refuse(const Where& where, const char* problem) {
    throw FormatError(where.Text() + ": " + problem);
}

const Value& ExpectObject(const Value& value, const Where& where) {
    if (value.kind != Value::Kind::Object) {
        Refuse(where, "expected an object");
    }
    return value;
}

// Refuses members outside `names`, so that a misspelt member is not silently
// taken for an absent one.
void CheckMembers(const Value& object, std::initializer_list<std::string_view> names, const Where& where) {
    // ExpectObject runs first, so this call also proves the kind, and callers can go on to
    // FindMember without a test of their own.
    for (const Member& member : ExpectObject(object, where).members) {
        if (std::find(names.begin(), names.end(), member.name) == names.end()) {
            Refuse(where.Member(member.name), "unknown member");
        }
    }
}

// Returns null for an absent member, which the callers take as optional or refuse themselves. The
// first match is the only one, since end_object refuses repeated names.
const Value* FindMember(const Value& object, std::string_view name) {
    for (const Member& member : object.members) {
        if (member.name == name) {
            return &member.value;
        }
    }
    return nullptr;
}

// The value of {"name": value}, an object of exactly that one member, or null.
const Value* OnlyMember(const Value& value, std::string_view name) {
    // The size is tested before members[0] is touched, so an empty object is simply no match. An
    // object with a further member is no match either, and its reader then refuses it.
    if (value.kind != Value::Kind::Object || value.members.size() != 1 || value.members[0].name != name) {
        return nullptr;
    }
    return &value.members[0].value;
}

// Reverses AppendNarrow. A wrong kind, a wrong member and undecodable base64 all fall through to
// the one refusal at the end, which describes both accepted forms.
std::string ReadNarrow(const Value& value, const Where& where) {
    if (value.kind == Value::Kind::String) {
        // The JSON parser has already refused text that is not UTF-8.
        return value.text;
    }
    const Value* base64 = OnlyMember(value, "base64");
    if (base64 != nullptr && base64->kind == Value::Kind::String) {
        if (std::optional<std::string> bytes = DecodeBase64(base64->text)) {
            return std::move(*bytes);
        }
    }
    Refuse(where, "expected a string or {\"base64\": \"...\"} with standard padded base64");
}

// Reverses AppendWide. A string that fails to convert falls through as well; OnlyMember then finds
// no object, and the value is refused.
std::u16string ReadWide(const Value& value, const Where& where) {
    if (value.kind == Value::Kind::String) {
        if (std::optional<std::u16string> units = Utf8ToUtf16(value.text)) {
            return std::move(*units);
        }
    }
    const Value* list = OnlyMember(value, "units");
    if (list == nullptr || list->kind != Value::Kind::Array) {
        Refuse(where, "expected a string or {\"units\": [...]} of UTF-16 code units");
    }
    std::u16string units;
    for (const Value& unit : list->items) {
        // Testing the kind first matters because `number` stays 0 for the other kinds: a -1 or a
        // 1.5 would otherwise pass as unit 0.
        if (unit.kind != Value::Kind::Unsigned || unit.number > 0xFFFF) {
            Refuse(where.Member("units"), "each unit is a number from 0 to 65535");
        }
        units += static_cast<char16_t>(unit.number);
    }
    return units;
}

// A JSON unsigned integer, or the hexadecimal text the writer uses.
std::uint64_t ReadUnsigned(const Value& value, std::uint64_t maximum, const Where& where) {
    // The number 5 and the texts "0x5" and "0x00000005" all give 5, while the text "5" is refused
    // for lack of its "0x".
    std::optional<std::uint64_t> number;
    if (value.kind == Value::Kind::Unsigned) {
        number = value.number;
    } else if (value.kind == Value::Kind::String) {
        number = ParseHexText(value.text);
    }
    if (!number) {
        Refuse(where, "expected an unsigned number or \"0x\" and hexadecimal digits");
    }
    if (*number > maximum) {
        Refuse(where, "the value is too large");
    }
    return *number;
}

// A field key: decimal without leading zeros, so that each key has one name.
std::optional<KbLink::FieldKey> ParseFieldKey(std::string_view name) {
    // Ten digits is the length of 4294967295, so the sum below stays under 10^10 and cannot
    // overflow 64 bits; the exact limit is tested after the loop. "0" passes, "007" does not.
    if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<KbLink::FieldKey>(value);
}

// Unlike the other members, "format" and "version" must be present. The format comes first, so a
// document of another sort is refused for that and not for its version.
void CheckHeader(const Value& document, const Where& where) {
    const Value* format = FindMember(document, "format");
    if (format == nullptr || format->kind != Value::Kind::String || format->text != RawInfoFormatName) {
        throw FormatError(std::string("format: expected \"") + RawInfoFormatName + "\"");
    }
    const Value* version = FindMember(document, "version");
    if (version == nullptr || version->kind != Value::Kind::Unsigned) {
        Refuse(where.Member("version"), "expected a number");
    }
    if (version->number != static_cast<std::uint64_t>(RawInfoFormatVersion)) {
        throw FormatError("version: " + std::to_string(version->number) + " is not known; this reader knows version " +
                          std::to_string(RawInfoFormatVersion));
    }
}

KbLink::FieldMap ReadFields(const Value& fields, const Where& where) {
    KbLink::FieldMap map;
    for (const Member& field : ExpectObject(fields, where).members) {
        const Where at = where.Member(field.name);
        const std::optional<KbLink::FieldKey> key = ParseFieldKey(field.name);
        if (!key) {
            Refuse(at, "a key is a decimal number from 0 to 4294967295");
        }
        // Cannot replace an earlier entry: names are unique within an object, and ParseFieldKey
        // takes only one spelling for each key.
        map[*key] = ReadNarrow(field.value, at);
    }
    return map;
}

std::vector<KbLink::ErrorEntry> ReadErrors(const Value& errors, const Where& where) {
    if (errors.kind != Value::Kind::Array) {
        Refuse(where, "expected an array");
    }
    std::vector<KbLink::ErrorEntry> entries;
    for (std::size_t i = 0; i < errors.items.size(); ++i) {
        const Value& error = errors.items[i];
        const Where at = where.Element(i);
        // Also refuses an element that is not an object. Both members may be absent, and the entry
        // then keeps the value it was created with.
        CheckMembers(error, {"code", "extra"}, at);
        KbLink::ErrorEntry entry;
        if (const Value* code = FindMember(error, "code")) {
            // The maximum passed here is what keeps the narrowing cast from losing bits.
            entry.code = static_cast<std::uint32_t>(ReadUnsigned(*code, 0xFFFFFFFFu, at.Member("code")));
        }
        if (const Value* extra = FindMember(error, "extra")) {
            entry.extra = ReadUnsigned(*extra, UINT64_MAX, at.Member("extra"));
        }
        entries.push_back(entry);
    }
    return entries;
}

KbLink::RawInfo ReadDocument(const Value& document) {
    const Where top;
    // Comes first because it proves that the document is an object: an array at the top is then
    // reported as such and not as lacking its format.
    CheckMembers(document, {"format", "version", "fields", "errors", "codes", "log"}, top);
    CheckHeader(document, top);
    KbLink::RawInfo info;
    // Each of the four sections may be absent, which leaves that part of `info` as it was created.
    if (const Value* fields = FindMember(document, "fields")) {
        info.fields = ReadFields(*fields, top.Member("fields"));
    }
    if (const Value* errors = FindMember(document, "errors")) {
        info.errors = ReadErrors(*errors, top.Member("errors"));
    }
    if (const Value* codes = FindMember(document, "codes")) {
        info.codes = ReadNarrow(*codes, top.Member("codes"));
    }
    if (const Value* log = FindMember(document, "log")) {
        info.log = ReadWide(*log, top.Member("log"));
    }
    return info;
}

// Turns the fault noted during the parse into the exception for the caller. TooDeep needs no
// detail; None shares the general message, so a parse that stopped without a noted fault still
// ends in a FormatError.
[[noreturn]] void RefuseParse(const ParseFault& fault) {
    switch (fault.kind) {
        case ParseFault::Kind::RepeatedName:
            throw FormatError("the member name \"" + fault.detail + "\" appears twice in one object");
        case ParseFault::Kind::NumberOutOfRange:
            throw FormatError(fault.detail + ": the number is out of the range of any number this reader takes");
        case ParseFault::Kind::TooDeep:
            throw FormatError("the document: nested deeper than any member of a record");
        case ParseFault::Kind::NotJson:
        case ParseFault::Kind::None:
            break;
    }
    throw FormatError("not JSON: " + fault.detail);
}

}  // namespace

// Writes all six members even when they are empty, as {}, [] or "". The names must match the list
// in ReadDocument, which refuses any other.
std::string WriteRawInfo(const KbLink::RawInfo& info) {
    std::string out = "{\n";
    AppendMemberName("format", 1, out);
    AppendJsonString(RawInfoFormatName, out);
    out += ",\n";
    AppendMemberName("version", 1, out);
    out += std::to_string(RawInfoFormatVersion);
    out += ",\n";
    AppendMemberName("fields", 1, out);
    AppendFields(info.fields, out);
    out += ",\n";
    AppendMemberName("errors", 1, out);
    AppendErrors(info.errors, out);
    out += ",\n";
    AppendMemberName("codes", 1, out);
    AppendNarrow(info.codes, 1, out);
    out += ",\n";
    AppendMemberName("log", 1, out);
    AppendWide(info.log, 1, out);
    out += "\n}\n";
    return out;
}

KbLink::RawInfo ReadRawInfo(std::string_view text) {
    TreeBuilder builder;
    // By default the parser also demands that the text ends after the document, so anything but
    // white space behind the closing brace is refused as a syntax error.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) {
        RefuseParse(builder.fault);
    }
    // `builder` owns the tree and lives until this returns, so the names viewed by each Where stay
    // valid for the message of a refusal.
    return ReadDocument(builder.root);
}

}  // namespace KbLinkRecord
