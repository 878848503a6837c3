#include "c_chain.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/error_record.h"
#include "zero_units.h"

namespace KbLinkC {
namespace {

// Adds `by` to one of the extent's sizes. A sum too large for a size marks the
// extent as one no storage holds, which the view refuses when it sizes its
// block; a text's own length and its zero always fit, as the text lies in memory.
void Grow(std::size_t& size, std::size_t by, ChainExtent& extent) noexcept {
    extent.tooLarge |= __builtin_add_overflow(size, by, &size);
}

bool HoldsZero(const std::uint16_t* units, std::size_t length) noexcept { return HoldsZeroUnit(units, length); }

bool HoldsZero(const char* bytes, std::size_t length) noexcept {
    return length != 0 && std::memchr(bytes, 0, length) != nullptr;
}

// What keeps a text given as a pointer and a length from travelling: the
// pointer may be null only when the length is 0, and the text may not hold a
// zero, where the link would end it.
enum class TextFault { None, NullWithLength, HoldsZero };

template <typename Unit>
TextFault TextFaultOf(const Unit* units, std::size_t length) noexcept {
    if (units == nullptr) {
        return length == 0 ? TextFault::None : TextFault::NullWithLength;
    }
    return HoldsZero(units, length) ? TextFault::HoldsZero : TextFault::None;
}

// `member` and `lengthMember` name the pointer and the length as the header
// does, `unit` what a zero of the text is.
void AppendTextFault(ReasonText& why, TextFault fault, const char* member, const char* lengthMember,
                     std::size_t length, const char* unit) noexcept {
    why.Append(member);
    if (fault == TextFault::NullWithLength) {
        why.Append(" is null and ").Append(lengthMember).Append(" is ").AppendNumber(length);
    } else {
        why.Append(" holds a zero ").Append(unit).Append(", where the link would end it");
    }
}

// A name as the error interface hands it over, in one comma-separated list
// that skips its empty entries: what keeps it from travelling (null for a name
// that travels), and its length. Names are short, so one walk a byte at a time
// finds both the length and a comma, where a search for each would call out
// twice.
struct NameScan {
    const char* fault;
    std::size_t length;
};

NameScan ScanName(const char* name) noexcept {
    if (name == nullptr) {
        return {"name is null", 0};
    }
    std::size_t length = 0;
    for (;; ++length) {
        // A zero (0x00) and a comma (0x2C) have no bit outside 0x2C, which few
        // bytes of a name share, so one test in each step passes over the rest.
        const unsigned char byte = static_cast<unsigned char>(name[length]);
        if ((byte & ~0x2Cu) != 0) {
            continue;
        }
        if (byte == '\0') {
            break;
        }
        if (byte == ',') {
            return {"name holds a comma, which separates the names the link carries", length};
        }
    }
    if (length == 0) {
        return {"name is empty", 0};
    }
    return {nullptr, length};
}

// Whether two names are the same; a byte at a time for the same reason, and
// two different names mostly differ in their first byte.
bool SameName(const char* a, const char* b) noexcept {
    while (*a == *b) {
        if (*a == '\0') {
            return true;
        }
        ++a;
        ++b;
    }
    return false;
}

// The kind as the host stored it. A C host may store any value of the enum's
// integer type there, and reading one outside the enumerators as the C++ enum is
// undefined, so its bytes are read as that integer and compared first.
using ParamKindNumber = std::underlying_type_t<kb_link_param_kind>;

ParamKindNumber KindNumberOf(const kb_link_param& param) noexcept {
    ParamKindNumber number;
    std::memcpy(&number, &param.kind, sizeof number);
    return number;
}

bool IsKnownKind(ParamKindNumber number) noexcept {
    return number == KB_LINK_PARAM_NARROW || number == KB_LINK_PARAM_WIDE || number == KB_LINK_PARAM_NUMBER;
}

// The kind of a parameter already checked: one of the enumerators.
kb_link_param_kind KindOf(const kb_link_param& param) noexcept {
    return static_cast<kb_link_param_kind>(KindNumberOf(param));
}

// The stored kind as the C host wrote it: an int, which may be negative.
void AppendStoredKind(ReasonText& why, const kb_link_param& param) noexcept {
    static_assert(sizeof(int) == sizeof param.kind, "a C enum is stored as an int");
    int stored;
    std::memcpy(&stored, &param.kind, sizeof stored);
    if (stored < 0) {
        why.Append("-").AppendNumber(0ull - static_cast<unsigned long long>(static_cast<long long>(stored)));
    } else {
        why.AppendNumber(static_cast<unsigned long long>(stored));
    }
}

// Where a fault lies, as the host would write it: "chain[1]." or
// "chain[1].params[0]." (`record` and `param` are positions).
void AppendRecordPlace(ReasonText& why, std::size_t record) noexcept {
    why.Append("chain[").AppendNumber(record).Append("].");
}

void AppendParamPlace(ReasonText& why, std::size_t record, std::size_t param) noexcept {
    AppendRecordPlace(why, record);
    why.Append("params[").AppendNumber(param).Append("].");
}

// The parameter at `param` of the record at `record`; a fault is described
// only once found, so a valid chain writes nothing. What a valid parameter's
// view copies is added to `extent`: its value, and its name when the record's
// names are `joined`.
bool IsValidParam(const kb_link_param& given, std::size_t record, std::size_t param, bool joined, ReasonText& why,
                  ChainExtent& extent) noexcept {
    const NameScan name = ScanName(given.name);
    if (name.fault != nullptr) {
        AppendParamPlace(why, record, param);
        why.Append(name.fault);
        return false;
    }
    const ParamKindNumber kind = KindNumberOf(given);
    if (!IsKnownKind(kind)) {
        AppendParamPlace(why, record, param);
        why.Append("kind is ");
        AppendStoredKind(why, given);
        why.Append(", not a kb_link_param_kind");
        return false;
    }
    TextFault fault = TextFault::None;
    switch (static_cast<kb_link_param_kind>(kind)) {
        case KB_LINK_PARAM_NARROW:
            fault = TextFaultOf(given.narrow, given.narrow_length);
            if (fault != TextFault::None) {
                AppendParamPlace(why, record, param);
                AppendTextFault(why, fault, "narrow", "narrow_length", given.narrow_length, "byte");
            }
            Grow(extent.narrowBytes, given.narrow_length + 1, extent);
            break;
        case KB_LINK_PARAM_WIDE:
            fault = TextFaultOf(given.wide, given.wide_length);
            if (fault != TextFault::None) {
                AppendParamPlace(why, record, param);
                AppendTextFault(why, fault, "wide", "wide_length", given.wide_length, "unit");
            }
            Grow(extent.wideUnits, given.wide_length + 1, extent);
            break;
        case KB_LINK_PARAM_NUMBER:
            break;
    }
    if (joined) {
        // The name and the comma after it, or the zero after the last.
        Grow(extent.narrowBytes, name.length + 1, extent);
    }
    return fault == TextFault::None;
}

// The first parameter whose name an earlier one has, as its position and the
// earlier one's; the count for both when no name is repeated.
struct RepeatedName {
    std::size_t earlier;
    std::size_t later;
};

// Up to this many parameters, every pair of names is compared, which needs no
// storage; a record of more sorts its names.
constexpr std::size_t kPairwiseNamesUpTo = 16;

// The two positions of `name`'s first two appearances.
RepeatedName PositionsOf(const kb_link_param* params, std::size_t count, std::string_view name) noexcept {
    RepeatedName found{count, count};
    for (std::size_t i = 0; i < count; ++i) {
        if (params[i].name == name) {
            if (found.earlier == count) {
                found.earlier = i;
            } else {
                found.later = i;
                break;
            }
        }
    }
    return found;
}

// A record's getters find a parameter by name, so of two with the same name
// only the first would be sent, in both places.
RepeatedName FindRepeatedName(const kb_link_param* params, std::size_t count) {
    if (count <= kPairwiseNamesUpTo) {
        for (std::size_t j = 1; j < count; ++j) {
            for (std::size_t i = 0; i < j; ++i) {
                if (SameName(params[i].name, params[j].name)) {
                    return {i, j};
                }
            }
        }
        return {count, count};
    }
    std::vector<std::string_view> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        names.emplace_back(params[i].name);
    }
    std::sort(names.begin(), names.end());
    const auto repeated = std::adjacent_find(names.begin(), names.end());
    return repeated == names.end() ? RepeatedName{count, count} : PositionsOf(params, count, *repeated);
}

bool IsValidRecord(const kb_link_error_record& given, std::size_t record, ReasonText& why, ChainExtent& extent) {
    // Code 0 is the code of success: a chain would end there, or be no error at all.
    if (given.code == 0) {
        AppendRecordPlace(why, record);
        why.Append("code is 0, the code of success (a count of 0 is no error)");
        return false;
    }
    const TextFault description = TextFaultOf(given.description, given.description_length);
    if (description != TextFault::None) {
        AppendRecordPlace(why, record);
        AppendTextFault(why, description, "description", "description_length", given.description_length, "unit");
        return false;
    }
    Grow(extent.params, given.param_count, extent);
    if (given.params == nullptr) {
        if (given.param_count == 0) {
            return true;
        }
        AppendRecordPlace(why, record);
        why.Append("params is null and param_count is ").AppendNumber(given.param_count);
        return false;
    }
    // The count and the parameters are read once: the extent's sizes are of
    // the same type, so each store into them could otherwise be taken to
    // change the host's record.
    const std::size_t paramCount = given.param_count;
    const kb_link_param* const params = given.params;
    for (std::size_t i = 0; i < paramCount; ++i) {
        if (!IsValidParam(params[i], record, i, paramCount > 1, why, extent)) {
            return false;
        }
    }
    const RepeatedName repeated = FindRepeatedName(params, paramCount);
    if (repeated.later != paramCount) {
        AppendParamPlace(why, record, repeated.later);
        why.Append("name repeats params[")
            .AppendNumber(repeated.earlier)
            .Append("].name; only the first would be sent");
        return false;
    }
    return true;
}

// ---- The records of a chain view ----

// One host record as the library reads it. `values` holds, per parameter, its
// text with a terminating zero (char or char16_t), or null for a number; `names`
// the names joined with commas.
struct ViewRecord : Common::ErrorNode {
    const kb_link_error_record* source;
    const void* const* values;
    const char* names;
    // The position of the parameter found last; one before the first (the
    // largest size, which the next position wraps from) while none was.
    // Only the call that made the view reads its records.
    mutable std::size_t current;
};
static_assert(std::is_trivially_destructible_v<ViewRecord>, "the storage is freed without destroying its records");

constexpr std::size_t kNoneFoundYet = std::numeric_limits<std::size_t>::max();

const ViewRecord& AsView(const Common::ErrorNode* node) { return *static_cast<const ViewRecord*>(node); }

// How a getter's name is likely to lie beside the one found last. The blob
// writer asks for the parameters in the order of the name list, each first
// through GetAnsiParam and, for a parameter of another kind, then through the
// other getters: so a name asked for first is almost always the one after the
// last found, and one asked for again that one itself. Both are tried before
// the whole list, so that a record of many parameters is read in time
// proportional to their count, each lookup comparing one name.
enum class Asked { First, Again };

// The position of the parameter named `name`, or the count when none is.
std::size_t PositionOf(const ViewRecord& record, const char* name, Asked asked) {
    const kb_link_param* const params = record.source->params;
    const std::size_t count = record.source->param_count;
    const std::size_t next = record.current + 1;
    const std::size_t likely[2] = {asked == Asked::First ? next : record.current,
                                   asked == Asked::First ? record.current : next};
    // The names asked for are the record's own, so the comparison that finds
    // one runs to its end, which the library's does in wide steps.
    for (const std::size_t i : likely) {
        if (i < count && std::strcmp(params[i].name, name) == 0) {
            return record.current = i;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(params[i].name, name) == 0) {
            return record.current = i;
        }
    }
    return count;
}

// The value of the parameter named `name` if it has `kind`, else null.
const void* ValueOf(const Common::ErrorNode* node, const char* name, kb_link_param_kind kind, Asked asked) {
    const ViewRecord& record = AsView(node);
    const std::size_t position = PositionOf(record, name, asked);
    if (position == record.source->param_count || KindOf(record.source->params[position]) != kind) {
        return nullptr;
    }
    return record.values[position];
}

// The storage owns the records, so there is nothing to free when the last
// reference goes.
void Destroy(Common::ErrorNode*) {}

std::u16string WideText(const std::uint16_t* units, std::size_t length) {
    return units != nullptr ? std::u16string(units, units + length) : std::u16string();
}

Common::ErrorParam ToParam(const kb_link_param& param) {
    Common::ErrorParam result{param.name, {}};
    switch (KindOf(param)) {
        case KB_LINK_PARAM_NARROW:
            result.value = param.narrow != nullptr ? std::string(param.narrow, param.narrow_length) : std::string();
            break;
        case KB_LINK_PARAM_WIDE:
            result.value = WideText(param.wide, param.wide_length);
            break;
        case KB_LINK_PARAM_NUMBER:
            result.value = param.number;
            break;
    }
    return result;
}

// A copy must outlive the host's records, so it is a record of the ready kind
// that owns copies of everything.
Common::ErrorNode* Clone(const Common::ErrorNode* node) {
    const kb_link_error_record& source = *AsView(node).source;
    std::vector<Common::ErrorParam> params;
    params.reserve(source.param_count);
    for (std::size_t p = 0; p < source.param_count; ++p) {
        params.push_back(ToParam(source.params[p]));
    }
    return Common::MakeError(node->code, WideText(source.description, source.description_length), std::move(params),
                             Common::SuccessError, node->extra)
        .Detach();
}

void GetText(std::u16string& text, const Common::ErrorNode* node) {
    const kb_link_error_record& source = *AsView(node).source;
    // Assigning from iterators of another unit type would build a temporary
    // string first, an allocation per record. Both unit types are 16-bit
    // integers, and the string copies its units as bytes.
    if (source.description_length == 0) {
        text.clear();
        return;
    }
    text.assign(reinterpret_cast<const char16_t*>(source.description), source.description_length);
}

std::int64_t GetIntParam(const Common::ErrorNode* node, const char* name) {
    const ViewRecord& record = AsView(node);
    const std::size_t position = PositionOf(record, name, Asked::Again);
    if (position == record.source->param_count || KindOf(record.source->params[position]) != KB_LINK_PARAM_NUMBER) {
        return 0;
    }
    return record.source->params[position].number;
}

const char* GetAnsiParam(const Common::ErrorNode* node, const char* name) {
    return static_cast<const char*>(ValueOf(node, name, KB_LINK_PARAM_NARROW, Asked::First));
}

const char16_t* GetWideParam(const Common::ErrorNode* node, const char* name) {
    return static_cast<const char16_t*>(ValueOf(node, name, KB_LINK_PARAM_WIDE, Asked::Again));
}

const char* GetParamNames(const Common::ErrorNode* node) { return AsView(node).names; }

constexpr Common::ErrorOps kViewRecordOps{Destroy, Clone, GetText, GetIntParam, GetAnsiParam, GetWideParam,
                                          GetParamNames};

// Sizes that cannot be added are sizes no storage could hold.
std::size_t Add(std::size_t a, std::size_t b) {
    if (b > std::numeric_limits<std::size_t>::max() - a) {
        throw std::bad_alloc();
    }
    return a + b;
}

std::size_t Multiply(std::size_t count, std::size_t size) {
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
        throw std::bad_alloc();
    }
    return count * size;
}

// The storage of a view, in sections of falling alignment, so that each one
// starts aligned where the one before ends: the records, the value pointers,
// the wide values, then the narrow values and the joined names.
struct Layout {
    std::size_t records = 0;  // bytes of each section
    std::size_t values = 0;
    std::size_t wide = 0;
    std::size_t narrow = 0;

    std::size_t Total() const { return Add(Add(records, values), Add(wide, narrow)); }
};

Layout LayoutOf(std::size_t count, const ChainExtent& extent) {
    if (extent.tooLarge) {
        throw std::bad_alloc();
    }
    Layout layout;
    layout.records = Multiply(count, sizeof(ViewRecord));
    layout.values = Multiply(extent.params, sizeof(const void*));
    layout.wide = Multiply(extent.wideUnits, sizeof(char16_t));
    layout.narrow = extent.narrowBytes;
    return layout;
}

static_assert(sizeof(char16_t) == sizeof(std::uint16_t), "the host's units are copied as bytes");
static_assert(alignof(ViewRecord) >= alignof(const void*) && alignof(const void*) >= alignof(char16_t),
              "the sections are laid out in falling alignment");

// Where the next parts of each section go while the records are written.
struct Cursor {
    const void** values;
    char16_t* wide;
    char* narrow;
};

// The names joined with commas, copied a byte at a time: they are short, and
// a copy that knew their lengths would have to measure them first. The names
// of a record with one parameter are that name, as the host keeps it, and
// those of one without any the empty text.
const char* WriteNames(const kb_link_error_record& record, Cursor& cursor) {
    // Read once: a store of a byte could otherwise be taken to change them.
    const std::size_t count = record.param_count;
    const kb_link_param* const params = record.params;
    if (count == 0) {
        return "";
    }
    if (count == 1) {
        return params[0].name;
    }
    char* const names = cursor.narrow;
    char* out = names;
    for (std::size_t p = 0; p < count; ++p) {
        for (const char* name = params[p].name; *name != '\0'; ++name) {
            *out++ = *name;
        }
        *out++ = ',';
    }
    out[-1] = '\0';
    cursor.narrow = out;
    return names;
}

const void* WriteValue(const kb_link_param& param, Cursor& cursor) {
    switch (KindOf(param)) {
        case KB_LINK_PARAM_NARROW: {
            char* const text = cursor.narrow;
            if (param.narrow_length != 0) {
                std::memcpy(text, param.narrow, param.narrow_length);
            }
            text[param.narrow_length] = '\0';
            cursor.narrow += param.narrow_length + 1;
            return text;
        }
        case KB_LINK_PARAM_WIDE: {
            char16_t* const units = cursor.wide;
            if (param.wide_length != 0) {
                std::memcpy(units, param.wide, param.wide_length * sizeof(char16_t));
            }
            units[param.wide_length] = u'\0';
            cursor.wide += param.wide_length + 1;
            return units;
        }
        case KB_LINK_PARAM_NUMBER:
            break;
    }
    return nullptr;
}

}  // namespace

bool IsValidProduct(const kb_link_product* product, ReasonText& why) noexcept {
    if (product == nullptr) {
        why.Append("'product' is null");
        return false;
    }
    if (product->struct_size != sizeof(kb_link_product)) {
        why.Append("product->struct_size is ")
            .AppendNumber(product->struct_size)
            .Append(", not sizeof(kb_link_product), ")
            .AppendNumber(sizeof(kb_link_product));
        return false;
    }
    return true;
}

bool IsValidChain(const kb_link_error_record* chain, std::size_t count, ReasonText& why, ChainExtent& extent) {
    if (chain == nullptr) {
        if (count == 0) {
            return true;
        }
        why.Append("'chain' is null and 'count' is ").AppendNumber(count);
        return false;
    }
    // Summed here, where the sums can stay in registers, and handed out once.
    ChainExtent sums;
    for (std::size_t i = 0; i < count; ++i) {
        if (!IsValidRecord(chain[i], i, why, sums)) {
            return false;
        }
    }
    extent = sums;
    return true;
}

KbLink::ProductView ToProductView(const kb_link_product& product) noexcept {
    KbLink::ProductView result;
    result.versionMajor = product.version_major;
    result.versionMinor = product.version_minor;
    result.versionBuild = product.version_build;
    result.productText = product.product_text != nullptr ? product.product_text : "";
    result.productNumber = product.product_number;
    result.productExtraText = product.product_extra_text != nullptr ? product.product_extra_text : "";
    return result;
}

namespace {

ChainExtent MeasuredExtent(const kb_link_error_record* chain, std::size_t count) {
    ReasonText why;
    ChainExtent extent;
    if (!IsValidChain(chain, count, why, extent)) {
        throw std::invalid_argument(why.Text());
    }
    return extent;
}

}  // namespace

ChainView::ChainView(const kb_link_error_record* chain, std::size_t count)
    : ChainView(chain, count, MeasuredExtent(chain, count)) {}

ChainView::ChainView(const kb_link_error_record* chain, std::size_t count, const ChainExtent& extent) {
    if (count == 0) {
        return;
    }
    const Layout layout = LayoutOf(count, extent);
    unsigned char* storage = inline_;
    if (layout.Total() > kInlineBytes) {
        heap_.reset(new unsigned char[layout.Total()]);
        storage = heap_.get();
    }
    auto* const records = reinterpret_cast<ViewRecord*>(storage);
    Cursor cursor{reinterpret_cast<const void**>(storage + layout.records),
                  reinterpret_cast<char16_t*>(storage + layout.records + layout.values),
                  reinterpret_cast<char*>(storage + layout.records + layout.values + layout.wide)};
    // Each record holds one reference, its cause's holds the next, and the
    // handle the head's. Every member is set here, so the records are not
    // cleared first.
    for (std::size_t i = 0; i < count; ++i) {
        const kb_link_error_record& source = chain[i];
        ViewRecord* const record = new (records + i) ViewRecord;
        record->refCount = 1;
        record->code = source.code;
        record->cause = i + 1 < count ? records + i + 1 : nullptr;
        record->ops = &kViewRecordOps;
        record->extra = source.extra;
        record->source = &source;
        record->names = WriteNames(source, cursor);
        record->values = cursor.values;
        const std::size_t paramCount = source.param_count;
        const kb_link_param* const params = source.params;
        for (std::size_t p = 0; p < paramCount; ++p) {
            *cursor.values++ = WriteValue(params[p], cursor);
        }
        record->current = kNoneFoundYet;
    }
    error_ = Common::Error(records);
}

// The library takes references to the records only for the length of the call
// that made the view and releases them again, so each record's count is back
// at 1 here. Releasing the chain would change every count atomically, one
// record after another, to call a Destroy that does nothing; the handle lets
// go of the head instead, and the storage goes with the view.
ChainView::~ChainView() { static_cast<void>(error_.Detach()); }

}  // namespace KbLinkC
