#include "link_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

#include "base64_text.h"
#include "hex_text.h"
#include "json_string.h"
#include "unicode_text.h"

namespace KbLinkTool {
namespace {

using KbLinkRecord::Json;

std::string EscapedByte(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

// Bytes for a table cell: UTF-8 text as it is, everything else escaped.
std::string DisplayBytes(std::string_view bytes) {
    const bool utf8 = KbLinkRecord::IsUtf8(bytes);
    std::string text;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8) ? EscapedByte(byte) : std::string(1, c);
    }
    return text;
}

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

std::string UnitsText(std::u16string_view units) {
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i + 1 < units.size()) {
            if (const std::optional<std::string> pair = KbLinkRecord::Utf16ToPairedUtf8(units.substr(i, 2));
                pair && IsSurrogate(units[i])) {
                text += *pair;
                ++i;
                continue;
            }
        }
        if (IsSurrogate(units[i])) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(units[i]));
            text += escaped;
        } else {
            text += DisplayBytes(*KbLinkRecord::Utf16ToPairedUtf8(units.substr(i, 1)));
        }
    }
    return text;
}

// Narrow text (record values, narrow parameters): a text that is not UTF-8 is
// read in the code page, if one was given.
std::string NarrowText(std::string_view bytes, const ReportStyle& style) {
    if (style.codePage != 0 && !KbLinkRecord::IsUtf8(bytes)) {
        if (std::optional<std::string> text = KbLinkDecoder::CodePageToUtf8(bytes, style.codePage)) {
            return DisplayBytes(*text);
        }
    }
    return DisplayBytes(bytes);
}

const char* ParameterKindName(char tag) {
    switch (tag) {
        case 'A': return "narrow";
        case 'W': return "wide";
        default: return "number";
    }
}

std::string BlobWideText(std::string_view bytes) {
    if (std::optional<std::u16string> units = KbLinkRecord::UnitwiseUtf8ToUtf16(bytes)) {
        return UnitsText(*units);
    }
    return DisplayBytes(bytes);
}

std::string ParameterValueText(const KbLinkDecoder::BlobParam& param, const ReportStyle& style) {
    switch (param.tag) {
        case 'A': return NarrowText(param.text, style);
        case 'W': return BlobWideText(param.text);
        default: return std::to_string(param.number);
    }
}

std::vector<std::u16string_view> LogLines(std::u16string_view log) {
    std::vector<std::u16string_view> lines;
    while (!log.empty()) {
        const std::size_t end = log.find(u'\n');
        std::u16string_view line = log.substr(0, end);
        if (!line.empty() && line.back() == u'\r' && end != std::u16string_view::npos) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        log.remove_prefix(end == std::u16string_view::npos ? log.size() : end + 1);
    }
    return lines;
}

namespace {

std::string Hex(std::uint64_t value, int digits) { return KbLinkRecord::HexText(value, digits); }

std::string KeyWords(std::uint32_t key) {
    const char* words = KbLinkDecoder::FieldKeyWords(key);
    return words != nullptr ? words : "-";
}

// A wide text of the blob travels in the library's unit-wise UTF-8; text that
// is not in that form cannot come from the library and is shown as its bytes.
Json BlobWideJson(std::string_view bytes) {
    if (std::optional<std::u16string> units = KbLinkRecord::UnitwiseUtf8ToUtf16(bytes)) {
        return KbLinkRecord::WideToJson(*units);
    }
    return Json{{"base64", KbLinkRecord::EncodeBase64(bytes)}};
}

Json ParameterValueJson(const KbLinkDecoder::BlobParam& param) {
    switch (param.tag) {
        case 'A': return KbLinkRecord::NarrowToJson(param.text);
        case 'W': return BlobWideJson(param.text);
        default: return param.number;
    }
}

Json ChainJson(const std::vector<KbLinkDecoder::BlobRecord>& chain) {
    Json records = Json::array();
    for (const KbLinkDecoder::BlobRecord& record : chain) {
        Json parameters = Json::array();
        for (const KbLinkDecoder::BlobParam& param : record.params) {
            parameters.push_back(Json{{"name", KbLinkRecord::NarrowToJson(param.name)},
                                      {"kind", ParameterKindName(param.tag)},
                                      {"value", ParameterValueJson(param)}});
        }
        records.push_back(Json{{"code", Hex(record.code, 8)},
                               {"extra", Hex(record.extra, 16)},
                               {"text", BlobWideJson(record.text)},
                               {"parameters", parameters}});
    }
    return records;
}

std::string Padded(std::string text, std::size_t width) {
    text.resize(text.size() < width ? width : text.size(), ' ');
    return text;
}

void WriteChain(std::ostream& out, const std::vector<KbLinkDecoder::BlobRecord>& chain, const ReportStyle& style) {
    out << "\nerror chain (key 11), head first\n";
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const KbLinkDecoder::BlobRecord& record = chain[i];
        out << "  record " << i + 1 << "  code " << Hex(record.code, 8) << "  extra " << Hex(record.extra, 16)
            << "\n    description  " << (record.text.empty() ? "(none)" : BlobWideText(record.text)) << '\n';
        std::size_t width = 0;
        for (const KbLinkDecoder::BlobParam& param : record.params) {
            width = std::max(width, NarrowText(param.name, style).size());
        }
        for (const KbLinkDecoder::BlobParam& param : record.params) {
            out << "    parameter    " << Padded(NarrowText(param.name, style), width) << "  "
                << Padded(ParameterKindName(param.tag), 6) << "  " << ParameterValueText(param, style) << '\n';
        }
    }
}

void WriteLog(std::ostream& out, std::u16string_view log) {
    out << "\nlog (key 19), " << log.size() << " UTF-16 units\n";
    for (const std::u16string_view line : LogLines(log)) {
        out << "  " << UnitsText(line) << '\n';
    }
}

void WriteRecordLine(std::ostream& out, std::uint32_t key, const std::string& value) {
    char number[16];
    std::snprintf(number, sizeof number, "%5u", static_cast<unsigned>(key));
    out << number << "  " << Padded(KeyWords(key), 22) << "  " << value << '\n';
}

Json RecordJson(std::uint32_t key, std::string_view value) {
    Json record{{"key", key}};
    if (const char* name = KbLinkDecoder::FieldKeyName(key)) {
        record["name"] = name;
    }
    record["value"] = KbLinkRecord::NarrowToJson(value);
    if (const std::string label = KbLinkDecoder::ValueLabel(key, value); !label.empty()) {
        record["label"] = label;
    }
    return record;
}

// ---- The report as one line of JSON, written straight into text ----
//
// A batch writes a line per link, and building a JSON tree for each costs
// several times the reading of the link: these write the compact text the
// tree's dump gives, byte for byte (members in the same order, strings escaped
// as the JSON library escapes them), without the tree.

// The end of a string that a line is written into. A line is made of many
// short pieces, and an append to a string checks its room and calls out for
// each one: here the room is made once for a piece as long as its longest
// form, which is written through a pointer and then counted. The string holds
// filler past the written end until the writer is done with it.
class LineWriter {
public:
    LineWriter(std::string& out, std::size_t expectedLength) : out_(out), length_(out.size()) {
        out_.resize(length_ + expectedLength);
    }
    ~LineWriter() { out_.resize(length_); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Room for `count` more bytes at the written end, which Advance then counts.
    char* Room(std::size_t count) {
        if (out_.size() - length_ < count) {
            out_.resize(std::max(out_.size() * 2, length_ + count));
        }
        return &out_[length_];
    }
    void Advance(std::size_t count) { length_ += count; }

    void Put(std::string_view text) {
        std::memcpy(Room(text.size()), text.data(), text.size());
        length_ += text.size();
    }
    void Put(char c) {
        *Room(1) = c;
        ++length_;
    }

private:
    std::string& out_;
    std::size_t length_;
};

// A text known to need no escape (a key's name, a parameter kind), quoted.
void PutPlainJsonString(std::string_view text, LineWriter& out) {
    char* at = out.Room(text.size() + 2);
    at[0] = '"';
    std::memcpy(at + 1, text.data(), text.size());
    at[text.size() + 1] = '"';
    out.Advance(text.size() + 2);
}

// KbLinkRecord::AppendJsonString into the line's own room.
void PutJsonString(std::string_view text, LineWriter& out) {
    char* const start = out.Room(KbLinkRecord::JsonStringBodyRoom(text.size()) + 2);
    char* at = start;
    *at++ = '"';
    at = KbLinkRecord::WriteJsonStringBody(text, at);
    *at++ = '"';
    out.Advance(static_cast<std::size_t>(at - start));
}

// A number as the JSON library writes an integer: decimal, a minus sign for
// a negative one.
template <typename Integer>
void PutDecimal(Integer value, LineWriter& out) {
    constexpr std::size_t kMostCharacters = 24;  // 20 digits and a sign
    char* const start = out.Room(kMostCharacters);
    const std::to_chars_result end = std::to_chars(start, start + kMostCharacters, value);
    out.Advance(static_cast<std::size_t>(end.ptr - start));
}

// Hex(value, digits), quoted: "0x" and `digits` upper-case digits.
void PutHexJsonString(std::uint64_t value, std::size_t digits, LineWriter& out) {
    static const char hex[] = "0123456789ABCDEF";
    char* const at = out.Room(digits + 4);
    at[0] = '"';
    at[1] = '0';
    at[2] = 'x';
    for (std::size_t i = digits + 2; i > 2; --i, value >>= 4) {
        at[i] = hex[value & 0xF];
    }
    at[digits + 3] = '"';
    out.Advance(digits + 4);
}

// Whether every byte is below 0x80, eight at a time: most values are ASCII,
// which is UTF-8 and reads as the same units, and this tells so faster than
// reading them as characters.
bool IsAscii(std::string_view bytes) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        high |= word;
    }
    for (; i < bytes.size(); ++i) {
        high |= static_cast<unsigned char>(bytes[i]);
    }
    return (high & 0x8080808080808080u) == 0;
}

// Whether every byte is printable ASCII other than a double quote and a
// backslash: such a text is its own JSON string body, which most values are.
// Sixteen bytes at a time where the processor has SSE2.
bool IsPlainJsonText(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i belowSpace = _mm_set1_epi8(0x1F);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // Signed: a byte of 0x80 or more is negative, so below 0x20 as well.
        const __m128i printable = _mm_cmpgt_epi8(chunk, belowSpace);
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash));
        if (_mm_movemask_epi8(_mm_andnot_si128(special, printable)) != 0xFFFF) return false;
    }
#endif
    for (; i < bytes.size(); ++i) {
        if (data[i] < 0x20 || data[i] >= 0x80 || data[i] == '"' || data[i] == '\\') return false;
    }
    return true;
}

void PutBase64Json(std::string_view bytes, LineWriter& out) {
    out.Put("{\"base64\":");
    PutJsonString(KbLinkRecord::EncodeBase64(bytes), out);
    out.Put('}');
}

void PutNarrowJson(std::string_view bytes, LineWriter& out) {
    if (IsPlainJsonText(bytes)) {
        PutPlainJsonString(bytes, out);
    } else if (IsAscii(bytes) || KbLinkRecord::IsUtf8(bytes)) {
        PutJsonString(bytes, out);
    } else {
        PutBase64Json(bytes, out);
    }
}

void PutWideJson(std::u16string_view units, LineWriter& out) {
    if (const std::optional<std::string> text = KbLinkRecord::Utf16ToPairedUtf8(units)) {
        PutJsonString(*text, out);
        return;
    }
    out.Put("{\"units\":[");
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i != 0) out.Put(',');
        PutDecimal(static_cast<unsigned>(units[i]), out);
    }
    out.Put("]}");
}

void PutBlobWideJson(std::string_view bytes, LineWriter& out) {
    // ASCII reads as the same units and writes as the same bytes again.
    if (IsPlainJsonText(bytes)) {
        PutPlainJsonString(bytes, out);
    } else if (IsAscii(bytes)) {
        PutJsonString(bytes, out);
    } else if (const std::optional<std::u16string> units = KbLinkRecord::UnitwiseUtf8ToUtf16(bytes)) {
        PutWideJson(*units, out);
    } else {
        PutBase64Json(bytes, out);
    }
}

void PutChainJson(const std::vector<KbLinkDecoder::BlobRecord>& chain, LineWriter& out) {
    out.Put('[');
    for (std::size_t r = 0; r < chain.size(); ++r) {
        const KbLinkDecoder::BlobRecord& record = chain[r];
        out.Put(r != 0 ? std::string_view(",{\"code\":") : std::string_view("{\"code\":"));
        PutHexJsonString(record.code, 8, out);
        out.Put(",\"extra\":");
        PutHexJsonString(record.extra, 16, out);
        out.Put(",\"text\":");
        PutBlobWideJson(record.text, out);
        out.Put(",\"parameters\":[");
        for (std::size_t p = 0; p < record.params.size(); ++p) {
            const KbLinkDecoder::BlobParam& param = record.params[p];
            out.Put(p != 0 ? std::string_view(",{\"name\":") : std::string_view("{\"name\":"));
            PutNarrowJson(param.name, out);
            out.Put(",\"kind\":");
            PutPlainJsonString(ParameterKindName(param.tag), out);
            out.Put(",\"value\":");
            switch (param.tag) {
                case 'A': PutNarrowJson(param.text, out); break;
                case 'W': PutBlobWideJson(param.text, out); break;
                default: PutDecimal(param.number, out);
            }
            out.Put('}');
        }
        out.Put("]}");
    }
    out.Put(']');
}

// FieldKeyName as a view, with no view for a key without a name. The names of
// the small keys, which are all the library writes, are measured once: every
// record of every line names its key.
std::string_view KeyNameView(std::uint32_t key) {
    constexpr std::uint32_t kMeasuredKeys = 64;
    static const std::array<std::string_view, kMeasuredKeys> measured = [] {
        std::array<std::string_view, kMeasuredKeys> names{};
        for (std::uint32_t k = 0; k < kMeasuredKeys; ++k) {
            if (const char* name = KbLinkDecoder::FieldKeyName(k)) names[k] = name;
        }
        return names;
    }();
    if (key < kMeasuredKeys) {
        return measured[key];
    }
    const char* name = KbLinkDecoder::FieldKeyName(key);
    return name != nullptr ? std::string_view(name) : std::string_view();
}

void PutRecordJson(const KbLinkDecoder::ReportRecord& entry, LineWriter& out) {
    const std::uint32_t key = entry.record.key;
    out.Put("{\"key\":");
    PutDecimal(key, out);
    if (const std::string_view name = KeyNameView(key); name.data() != nullptr) {
        out.Put(",\"name\":");
        PutPlainJsonString(name, out);
    }
    out.Put(",\"value\":");
    PutNarrowJson(entry.record.value, out);
    if (const std::string label = KbLinkDecoder::ValueLabel(key, entry.record.value); !label.empty()) {
        out.Put(",\"label\":");
        PutJsonString(label, out);
    }
    if (entry.chain) {
        out.Put(",\"chain\":");
        PutChainJson(*entry.chain, out);
    } else if (entry.log) {
        out.Put(",\"log\":");
        PutWideJson(*entry.log, out);
    } else if (entry.notBlob) {
        out.Put(",\"note\":");
        PutJsonString("not an error blob: " + *entry.notBlob, out);
    } else if (entry.notLog) {
        out.Put(",\"note\":");
        PutJsonString("not a log: " + *entry.notLog, out);
    }
    out.Put('}');
}

}  // namespace

void AppendReportJsonLine(const KbLinkDecoder::LinkReport& report, const ReportStyle& style, std::string& out) {
    // A typical line is about three times its query text: each value once as
    // it travels and the error chain once more as read. Room for four times
    // makes it in one piece; a longer one grows the room as it goes.
    LineWriter line(out, 4 * report.queryText.size() + 256);
    line.Put("{\"format\":\"kb_link-decoded\",\"version\":1,\"base_url\":");
    PutJsonString(report.baseUrl, line);
    if (style.keyLabel) {
        line.Put(",\"key_label\":");
        PutNarrowJson(report.keyLabel, line);
    }
    line.Put(",\"records\":[");
    for (std::size_t i = 0; i < report.records.size(); ++i) {
        if (i != 0) line.Put(',');
        PutRecordJson(report.records[i], line);
    }
    line.Put("]}\n");
}

std::string RecordValueText(const KbLinkDecoder::ReportRecord& entry, const ReportStyle& style) {
    std::string value = KbLinkDecoder::ValueLabel(entry.record.key, entry.record.value);
    if (value.empty()) {
        value = NarrowText(entry.record.value, style);
    }
    if (entry.chain) {
        value = "error chain of " + std::to_string(entry.chain->size()) + " record(s), below";
    } else if (entry.log) {
        value = "log of " + std::to_string(entry.log->size()) + " UTF-16 units, below";
    } else if (entry.notBlob) {
        value += "  (not an error blob, shown as text: " + *entry.notBlob + ")";
    } else if (entry.notLog) {
        value += "  (not a log, shown as text: " + *entry.notLog + ")";
    }
    return value;
}

std::string ReportTable(const KbLinkDecoder::LinkReport& report, const ReportStyle& style) {
    std::ostringstream out;
    out << "base URL  " << (report.baseUrl.empty() ? "(a bare token)" : report.baseUrl) << '\n';
    if (style.keyLabel) {
        out << "opened by " << DisplayBytes(report.keyLabel) << '\n';
    }
    // The code that chooses the article, also for a link that carries its
    // codes as text (key 15) rather than as an error blob.
    if (const std::vector<std::uint32_t> codes = report.ChainCodes(); !codes.empty()) {
        out << "head error " << Hex(codes.front(), 8) << '\n';
    }
    out << "records   " << report.records.size() << "\n\n"
        << "  key  name                    value\n";
    for (const KbLinkDecoder::ReportRecord& entry : report.records) {
        WriteRecordLine(out, entry.record.key, RecordValueText(entry, style));
    }
    for (const KbLinkDecoder::ReportRecord& entry : report.records) {
        if (entry.chain) {
            WriteChain(out, *entry.chain, style);
        } else if (entry.log) {
            WriteLog(out, *entry.log);
        }
    }
    return out.str();
}

Json ReportJson(const KbLinkDecoder::LinkReport& report, const ReportStyle& style) {
    Json records = Json::array();
    for (const KbLinkDecoder::ReportRecord& entry : report.records) {
        Json record = RecordJson(entry.record.key, entry.record.value);
        if (entry.chain) {
            record["chain"] = ChainJson(*entry.chain);
        } else if (entry.log) {
            record["log"] = KbLinkRecord::WideToJson(*entry.log);
        } else if (entry.notBlob) {
            record["note"] = "not an error blob: " + *entry.notBlob;
        } else if (entry.notLog) {
            record["note"] = "not a log: " + *entry.notLog;
        }
        records.push_back(std::move(record));
    }
    Json document{{"format", "kb_link-decoded"}, {"version", 1}, {"base_url", report.baseUrl}};
    if (style.keyLabel) {
        document["key_label"] = KbLinkRecord::NarrowToJson(report.keyLabel);
    }
    document["records"] = std::move(records);
    return document;
}

std::string FieldsTable(const KbLink::FieldMap& fields) {
    std::ostringstream out;
    out << "  key  name                    value\n";
    for (const auto& [key, value] : fields) {
        const std::string label = KbLinkDecoder::ValueLabel(key, value);
        WriteRecordLine(out, key, label.empty() ? DisplayBytes(value) : label);
    }
    return out.str();
}

Json FieldsJson(const KbLink::FieldMap& fields) {
    Json records = Json::array();
    for (const auto& [key, value] : fields) {
        records.push_back(RecordJson(key, value));
    }
    return Json{{"format", "kb_link-machine"}, {"version", 1}, {"fields", records}};
}

}  // namespace KbLinkTool
