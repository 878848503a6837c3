/*
 * Turns a KbLink::RawInfo into indented JSON text and back. WriteRecord appends everything to one
 * string through the Append functions, whose depth arguments keep nested lines aligned. ReadRecord
 * works in two stages: TreeBuilder collects the parser's events into a small tree of Value and
 * Member, refusing excess nesting and repeated names on the way, and ReadDocument then checks that
 * tree against the format and fills the RawInfo. Text that fails a check in either stage ends in
 * BadRecord.
 */
#include "record_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base64_text.h"
#include "raw_info_json.h"
#include "unicode_text.h"

namespace KbLinkC {
namespace {

// ---- Writing ----

void Indent(int depth, std::string& out) { out.append(static_cast<std::size_t>(2 * depth), ' '); }

// A JSON string of UTF-8 text, escaped as the JSON library escapes it.
void AppendString(std::string_view text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the test for below
        // 0x20, so the comparison uses the unsigned value.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += hex[byte >> 4];
                    out += hex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// An object of one member whose value is already text, at `depth`.
void AppendSingleMemberObject(std::string_view name, const std::string& value, int depth, std::string& out) {
    out += "{\n";
    Indent(depth + 1, out);
    AppendString(name, out);
    out += ": ";
    // Pasted in as it is, so the caller must have quoted it and indented its inner lines for depth
    // + 1.
    out += value;
    out += '\n';
    Indent(depth, out);
    out += '}';
}

// An empty text passes IsUtf8 and is written as an empty string. ReadNarrow tells the two forms
// apart by the kind of the value.
void AppendNarrow(std::string_view bytes, int depth, std::string& out) {
    if (KbLinkRecord::IsUtf8(bytes)) {
        AppendString(bytes, out);
        return;
    }
    std::string base64;
    AppendString(KbLinkRecord::EncodeBase64(bytes), base64);
    AppendSingleMemberObject("base64", base64, depth, out);
}

void AppendWide(std::u16string_view units, int depth, std::string& out) {
    if (std::optional<std::string> text = KbLinkRecord::Utf16ToUtf8(units)) {
        AppendString(*text, out);
        return;
    }
    // Elements stand two levels below the object and the closing bracket one. At depth 1 a lone
    // unit 0xD800 gives "[", a line of six spaces and 55296, then four spaces and "]".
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

// Fills the digits from the right over a string of zeros: 0x1F with 8 digits becomes "0x0000001F".
// Bits beyond `digits` are dropped, so the count must cover the whole value.
void AppendHex(std::uint64_t value, int digits, std::string& out) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits) + 2, '0');
    text[1] = 'x';
    for (std::size_t i = text.size(); i-- > 2; value >>= 4) {
        text[i] = hex[value & 0xF];
    }
    AppendString(text, out);
}

void AppendMemberName(std::string_view name, int depth, std::string& out) {
    Indent(depth, out);
    AppendString(name, out);
    out += ": ";
}

// The indents are fixed for an object at depth 1. Keys are written in plain decimal, the one
// spelling that ReadFieldKey accepts.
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
        // No comma after the last entry, since JSON does not allow a trailing one.
        out += i + 1 < errors.size() ? ",\n" : "\n";
    }
    out += "  ]";
}

// ---- Reading ----

// A JSON value as the SAX parser reports it. The record is at most three
// containers deep, so deeper documents are refused while parsing and the
// tree's destruction stays shallow.
struct Member;
// Which field counts depends on `kind`: number for Unsigned, text for String, items for Array,
// members for Object. The other kinds keep no content, because no member of the record takes them.
struct Value {
    enum class Kind { Null, Boolean, Signed, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    std::uint64_t number = 0;
    std::string text;
    std::vector<Value> items;
    // Member is still incomplete here, which std::vector allows as long as the type is completed
    // before the vector is used.
    std::vector<Member> members;
};
struct Member {
    std::string name;
    Value value;
};

// Reached by the document, its errors array and one error object, or by the document, the log
// object and its units array.
constexpr std::size_t kMaximumDepth = 3;

// A callback that returns false stops the parser and makes sax_parse return false, which
// ReadRecord turns into BadRecord. open_ points into root, so the builder must stay in place while
// parsing.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    Value root;

    bool null() override { return Add(Value::Kind::Null) != nullptr; }
    bool boolean(bool) override { return Add(Value::Kind::Boolean) != nullptr; }
    // The parser reports integers with a minus sign here and the others through number_unsigned,
    // so a negative number never has the kind Unsigned.
    bool number_integer(number_integer_t) override { return Add(Value::Kind::Signed) != nullptr; }
    bool number_unsigned(number_unsigned_t number) override {
        Value* value = Add(Value::Kind::Unsigned);
        value->number = number;
        return true;
    }
    bool number_float(number_float_t, const string_t&) override { return Add(Value::Kind::Float) != nullptr; }
    bool string(string_t& text) override {
        Add(Value::Kind::String)->text = std::move(text);
        return true;
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return Open(Value::Kind::Object); }
    bool key(string_t& name) override {
        // The value starts as Null; the next event fills it, since Add writes into the last
        // member.
        open_.back()->members.push_back(Member{std::move(name), {}});
        return true;
    }
    bool end_object() override {
        // JSON leaves a repeated member name open; the record format refuses it.
        const std::vector<Member>& members = open_.back()->members;
        // Sorting views leaves the members in document order and puts equal names side by side for
        // adjacent_find. The views outlive pop_back, which removes only a pointer to the object.
        std::vector<std::string_view> names;
        names.reserve(members.size());
        for (const Member& member : members) {
            names.emplace_back(member.name);
        }
        std::sort(names.begin(), names.end());
        open_.pop_back();
        return std::adjacent_find(names.begin(), names.end()) == names.end();
    }
    bool start_array(std::size_t) override { return Open(Value::Kind::Array); }
    bool end_array() override {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // The pointers stay valid because only the innermost container grows: the vector holding an
    // open container gets no new element until that container is closed.
    std::vector<Value*> open_;  // the containers being filled, outermost first

    // Places a value where the parser stands: as the root, as a new array element, or as the value
    // of the member that key has just added. Never returns null.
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
        // Tested before Add, so a fourth nested container is refused without being stored.
        if (open_.size() == kMaximumDepth) {
            return false;
        }
        open_.reserve(kMaximumDepth);
        open_.push_back(Add(kind));
        return true;
    }
};

[[noreturn]] void Refuse() { throw BadRecord(); }

// Returns its argument so that the check can stand inside the expression that uses the value.
const Value& Expect(const Value& value, Value::Kind kind) {
    if (value.kind != kind) {
        Refuse();
    }
    return value;
}

// Refuses members outside `names`.
void CheckMembers(const Value& object, std::initializer_list<std::string_view> names) {
    // Expect also refuses a value that is not an object, so FindMember can be used on it
    // afterwards.
    for (const Member& member : Expect(object, Value::Kind::Object).members) {
        if (std::find(names.begin(), names.end(), member.name) == names.end()) {
            Refuse();
        }
    }
}

// Null when the member is missing. The first match is the only one, as end_object has refused
// repeated names.
const Value* FindMember(const Value& object, std::string_view name) {
    for (const Member& member : object.members) {
        if (member.name == name) {
            return &member.value;
        }
    }
    return nullptr;
}

// The value of {"name": value}, an object of exactly that one member.
const Value& OnlyMember(const Value& value, std::string_view name) {
    if (value.kind != Value::Kind::Object || value.members.size() != 1 || value.members[0].name != name) {
        Refuse();
    }
    return value.members[0].value;
}

// Base64 is accepted even for bytes that AppendNarrow would have written as a plain string.
std::string ReadNarrow(const Value& value) {
    if (value.kind == Value::Kind::String) {
        // The JSON parser has already refused text that is not UTF-8.
        return value.text;
    }
    std::optional<std::string> bytes =
        KbLinkRecord::DecodeBase64(Expect(OnlyMember(value, "base64"), Value::Kind::String).text);
    if (!bytes) {
        Refuse();
    }
    return std::move(*bytes);
}

std::u16string ReadWide(const Value& value) {
    if (value.kind == Value::Kind::String) {
        std::optional<std::u16string> units = KbLinkRecord::Utf8ToUtf16(value.text);
        if (!units) {
            Refuse();
        }
        return std::move(*units);
    }
    std::u16string units;
    for (const Value& unit : Expect(OnlyMember(value, "units"), Value::Kind::Array).items) {
        // Checked before the cast below, which would cut 65536 down to 0.
        if (Expect(unit, Value::Kind::Unsigned).number > 0xFFFF) {
            Refuse();
        }
        units += static_cast<char16_t>(unit.number);
    }
    return units;
}

// A JSON unsigned integer, or "0x" and 1 to 16 hexadecimal digits in either case.
std::uint64_t ReadUnsigned(const Value& value, std::uint64_t maximum) {
    std::uint64_t number = 0;
    if (value.kind == Value::Kind::Unsigned) {
        number = value.number;
    } else {
        const std::string& text = Expect(value, Value::Kind::String).text;
        // Eighteen characters are "0x" and 16 digits, or 64 bits, so the shifts below cannot push
        // a digit out. The x must be lower case.
        if (text.size() < 3 || text.size() > 18 || text[0] != '0' || text[1] != 'x') {
            Refuse();
        }
        for (std::size_t i = 2; i < text.size(); ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                Refuse();
            }
            // For "0x1F" the number is 1 after the first digit and 1 << 4 | 15 = 31 after the
            // second.
            number = number << 4 | static_cast<std::uint64_t>(digit);
        }
    }
    if (number > maximum) {
        Refuse();
    }
    return number;
}

// A field key: decimal without leading zeros, so that each key has one name.
KbLink::FieldKey ReadFieldKey(const std::string& name) {
    // Ten digits reach at most 9999999999, which fits in 64 bits, so the range can wait until
    // after the loop. "0" is accepted and "07" is not.
    if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0')) {
        Refuse();
    }
    std::uint64_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') {
            Refuse();
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu) {
        Refuse();
    }
    return static_cast<KbLink::FieldKey>(value);
}

// Format and version are required and are checked before any data is read. The other members may
// be missing, which leaves their part of the RawInfo as it was constructed.
KbLink::RawInfo ReadDocument(const Value& document) {
    CheckMembers(document, {"format", "version", "fields", "errors", "codes", "log"});
    const Value* format = FindMember(document, "format");
    if (format == nullptr || format->kind != Value::Kind::String || format->text != KbLinkRecord::RawInfoFormatName) {
        Refuse();
    }
    const Value* version = FindMember(document, "version");
    // A version written as 1.0 arrives as Float and is refused, whatever its value.
    if (version == nullptr || version->kind != Value::Kind::Unsigned ||
        version->number != static_cast<std::uint64_t>(KbLinkRecord::RawInfoFormatVersion)) {
        Refuse();
    }
    KbLink::RawInfo info;
    if (const Value* fields = FindMember(document, "fields")) {
        for (const Member& field : Expect(*fields, Value::Kind::Object).members) {
            // Cannot overwrite an earlier field: repeated names are already refused and each key
            // has a single spelling.
            info.fields[ReadFieldKey(field.name)] = ReadNarrow(field.value);
        }
    }
    if (const Value* errors = FindMember(document, "errors")) {
        for (const Value& error : Expect(*errors, Value::Kind::Array).items) {
            CheckMembers(error, {"code", "extra"});
            KbLink::ErrorEntry entry;
            if (const Value* code = FindMember(error, "code")) {
                // The maximum guarantees that the cast loses no bits.
                entry.code = static_cast<std::uint32_t>(ReadUnsigned(*code, 0xFFFFFFFFu));
            }
            if (const Value* extra = FindMember(error, "extra")) {
                entry.extra = ReadUnsigned(*extra, UINT64_MAX);
            }
            info.errors.push_back(entry);
        }
    }
    if (const Value* codes = FindMember(document, "codes")) {
        info.codes = ReadNarrow(*codes);
    }
    if (const Value* log = FindMember(document, "log")) {
        info.log = ReadWide(*log);
    }
    return info;
}

}  // namespace

// Writes all six members even when they are empty, although ReadDocument requires only the first
// two.
std::string WriteRecord(const KbLink::RawInfo& info) {
    std::string out = "{\n";
    AppendMemberName("format", 1, out);
    AppendString(KbLinkRecord::RawInfoFormatName, out);
    out += ",\n";
    AppendMemberName("version", 1, out);
    out += std::to_string(KbLinkRecord::RawInfoFormatVersion);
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

KbLink::RawInfo ReadRecord(std::string_view text) {
    TreeBuilder builder;
    // By default sax_parse also fails on anything but white space after the document.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) {
        Refuse();
    }
    return ReadDocument(builder.root);
}

}  // namespace KbLinkC
