#include "kb_link_decoder.h"
#include "base64_into.h"
#include "value_readers.h"

#include <cstring>
#include <utility>

namespace KbLinkDecoder {
namespace {

constexpr unsigned char kFormat = 0x01;

[[noreturn]] void Malformed(const std::string& what) {
    throw DecodeError(DecodeFault::MalformedBlob, "error blob: " + what);
}

// Reads the blob front to back; every read checks that the bytes are there.
class BlobReader {
public:
    explicit BlobReader(std::string_view bytes) : rest_(bytes) {}

    bool AtEnd() const { return rest_.empty(); }

    unsigned char Byte(const char* what) {
        Need(1, what);
        const auto byte = static_cast<unsigned char>(rest_[0]);
        rest_.remove_prefix(1);
        return byte;
    }

    std::uint64_t LittleEndian(std::size_t byteCount, const char* what) {
        Need(byteCount, what);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < byteCount; ++i) {
            value |= std::uint64_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
        }
        rest_.remove_prefix(byteCount);
        return value;
    }

    std::string_view TextView(const char* what) {
        const std::size_t end = rest_.find('\0');
        if (end == std::string_view::npos) {
            Malformed(std::string(what) + " has no terminating zero");
        }
        const std::string_view text = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return text;
    }

private:
    void Need(std::size_t count, const char* what) const {
        if (rest_.size() < count) {
            Malformed(std::string("ends inside ") + what);
        }
    }

    std::string_view rest_;
};

// Steps over one parameter's tag and value, as ReadParamValue reads them.
void SkipParamValue(BlobReader& reader) {
    const auto tag = static_cast<char>(reader.Byte("a parameter tag"));
    switch (tag) {
        case 'A':
        case 'W':
            reader.TextView("a parameter value");
            break;
        case 'N':
            reader.LittleEndian(8, "a number value");
            break;
        default:
            Malformed("unknown parameter tag " + std::to_string(static_cast<unsigned char>(tag)));
    }
}

// Steps over one record as ReadRecord reads it, with the same faults, and
// answers its parameters: the records are counted before they are read, so
// that each vector is made at its size at once.
std::size_t SkipRecord(BlobReader& reader) {
    reader.LittleEndian(4, "a record code");
    reader.LittleEndian(8, "a record's extra value");
    reader.TextView("a record's description");
    std::size_t params = 0;
    while (!reader.TextView("a parameter name").empty()) {
        SkipParamValue(reader);
        ++params;
    }
    return params;
}

// Reads one parameter's tag and value into `param`, whose name is set.
void ReadParamValue(BlobReader& reader, BlobParam& param) {
    param.tag = static_cast<char>(reader.Byte("a parameter tag"));
    switch (param.tag) {
        case 'A':
        case 'W':
            detail::CopyInto(param.text, reader.TextView("a parameter value"));
            param.number = 0;
            break;
        case 'N':
            param.text.clear();
            param.number = static_cast<std::int64_t>(reader.LittleEndian(8, "a number value"));
            break;
        default:
            Malformed("unknown parameter tag " + std::to_string(static_cast<unsigned char>(param.tag)));
    }
}

// Reads one record over `record`, its parameters over those it holds; a
// record that has none in place yet is given room for `params` at once.
void ReadRecord(BlobReader& reader, std::size_t params, BlobRecord& record) {
    record.code = static_cast<std::uint32_t>(reader.LittleEndian(4, "a record code"));
    record.extra = reader.LittleEndian(8, "a record's extra value");
    detail::CopyInto(record.text, reader.TextView("a record's description"));
    record.params.reserve(params);
    // The parameters end at an empty name.
    std::size_t count = 0;
    for (std::string_view name = reader.TextView("a parameter name"); !name.empty();
         name = reader.TextView("a parameter name"), ++count) {
        if (count == record.params.size()) {
            record.params.emplace_back();
        }
        detail::CopyInto(record.params[count].name, name);
        ReadParamValue(reader, record.params[count]);
    }
    record.params.resize(count);
}

}  // namespace

namespace detail {

void ParseErrorBlobInto(std::string_view bytes, std::vector<BlobRecord>& records) {
    BlobReader reader(bytes);
    const unsigned char format = reader.Byte("the format byte");
    if (format != kFormat) {
        Malformed("unknown format byte " + std::to_string(format));
    }
    if (reader.AtEnd()) {
        Malformed("no record after the format byte");
    }
    // Records read before into `records` are read over in one walk. Into an
    // empty vector, the records and their parameters are counted first, so
    // that each vector is made at its size at once; that walk also refuses a
    // malformed blob before anything is built. It keeps the parameter counts
    // of the first records, a chain's usual length.
    constexpr std::size_t kCountsKept = 16;
    std::size_t params[kCountsKept] = {};
    const bool counted = records.empty();
    if (counted) {
        std::size_t count = 0;
        for (BlobReader skimmed = reader; !skimmed.AtEnd(); ++count) {
            const std::size_t recordParams = SkipRecord(skimmed);
            if (count < kCountsKept) params[count] = recordParams;
        }
        records.reserve(count);
    }
    std::size_t count = 0;
    for (; !reader.AtEnd(); ++count) {
        std::size_t recordParams = 0;
        if (counted && count < kCountsKept) {
            recordParams = params[count];
        } else if (counted) {
            BlobReader skimmed = reader;
            recordParams = SkipRecord(skimmed);
        }
        if (count == records.size()) {
            records.emplace_back();
        }
        ReadRecord(reader, recordParams, records[count]);
    }
    records.resize(count);
}

void DecodeErrorBlobInto(std::string_view value, std::vector<BlobRecord>& records) {
    // The bytes are needed only while they are parsed: a typical blob's fit in
    // room on the stack.
    constexpr std::size_t kStackBytes = 1024;
    if (value.size() / 4 * 3 <= kStackBytes) {
        char stack[kStackBytes];
        const std::optional<std::size_t> length = DecodeBase64UrlInto(value, stack, sizeof stack);
        if (!length) {
            throw DecodeError(DecodeFault::MalformedValue, "the error blob value is not base64url");
        }
        ParseErrorBlobInto(std::string_view(stack, *length), records);
        return;
    }
    const std::optional<std::string> bytes = DecodeBase64Url(value);
    if (!bytes) {
        throw DecodeError(DecodeFault::MalformedValue, "the error blob value is not base64url");
    }
    ParseErrorBlobInto(*bytes, records);
}

void DecodeLogTextInto(std::string_view value, std::u16string& units) {
    // The bytes are decoded straight into the units' storage and each pair is
    // then read as a little-endian unit where it lies, so that a long log is
    // neither held twice nor copied.
    const std::size_t padding = value.size() % 4 != 0 ? 0 : value.size() >= 2 && value[value.size() - 2] == '=' ? 2
                                                          : !value.empty() && value.back() == '=' ? 1 : 0;
    const std::size_t byteCount = value.size() / 4 * 3 - padding;
    if (value.size() % 4 != 0 || byteCount % 2 != 0) {
        throw DecodeError(DecodeFault::MalformedValue, "the log value is not base64url of UTF-16LE units");
    }
    units.resize(byteCount / 2);
    auto* bytes = reinterpret_cast<unsigned char*>(units.data());
    const std::optional<std::size_t> length =
        detail::DecodeBase64UrlInto(value, reinterpret_cast<char*>(bytes), byteCount);
    if (!length || *length != byteCount) {
        throw DecodeError(DecodeFault::MalformedValue, "the log value is not base64url of UTF-16LE units");
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto unit = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        std::memcpy(bytes + 2 * i, &unit, sizeof unit);
    }
}

}  // namespace detail

std::vector<BlobRecord> ParseErrorBlob(std::string_view bytes) {
    std::vector<BlobRecord> records;
    detail::ParseErrorBlobInto(bytes, records);
    return records;
}

std::vector<BlobRecord> DecodeErrorBlob(std::string_view value) {
    std::vector<BlobRecord> records;
    detail::DecodeErrorBlobInto(value, records);
    return records;
}

std::u16string DecodeLogText(std::string_view value) {
    std::u16string units;
    detail::DecodeLogTextInto(value, units);
    return units;
}

}  // namespace KbLinkDecoder
