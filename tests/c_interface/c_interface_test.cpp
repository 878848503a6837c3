// The C interface against the C++ operations in one process: with the same
// machine facts and module, the same chain and product give byte-identical
// links and records. Then every argument the interface refuses, and the
// stored records it cannot read.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "c_chains.h"
#include "common/error_record.h"
#include "kb_link.h"
#include "kb_link_c.h"
#include "raw_info_json.h"

namespace {

using KbLinkCTest::BareProduct;
using KbLinkCTest::Chains;
using KbLinkCTest::FullProduct;
using KbLinkCTest::ToCxxError;
using KbLinkCTest::ToCxxProduct;

// Takes over a text the library returned.
std::string Take(char* text) {
    // A null text becomes the visible word "(null)", so a failed call shows up as a mismatch in
    // the caller's comparison instead of building a string from a null pointer. The copy is taken
    // before the library's block is released, and releasing null is allowed.
    std::string copy = text != nullptr ? text : "(null)";
    kb_link_free(text);
    return copy;
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. After a refused
// call the pointer keeps its initial null, and the caller then compares against "(null)".
std::string LinkByError(const KbLinkCTest::CChain& chain, const kb_link_product& product) {
    char* link = nullptr;
    EXPECT_EQ(kb_link_link_by_error(chain.data(), chain.records.size(), &product, &link), KB_LINK_OK);
    return Take(link);
}

// The caller owns the record this returns and gives it back with kb_link_raw_info_free. It is null
// if the capture was refused.
kb_link_raw_info* Capture(const KbLinkCTest::CChain& chain, const kb_link_product& product) {
    kb_link_raw_info* info = nullptr;
    EXPECT_EQ(kb_link_capture(chain.data(), chain.records.size(), &product, &info), KB_LINK_OK);
    return info;
}

// The record stays with the caller; just the JSON text made here is released, inside Take. Since
// the C record is opaque to the tests, this text is how they compare its contents.
std::string Save(const kb_link_raw_info* info) {
    char* json = nullptr;
    EXPECT_EQ(kb_link_raw_info_save(info, &json), KB_LINK_OK);
    return Take(json);
}

// The length goes along with the pointer, so the text may hold zero bytes. The returned record is
// the caller's to free.
kb_link_raw_info* Load(const std::string& json) {
    kb_link_raw_info* info = nullptr;
    EXPECT_EQ(kb_link_raw_info_load(json.data(), json.size(), &info), KB_LINK_OK);
    return info;
}

// The record is not const because the call writes to it: it fills in missing fields and stores a
// given log. The units are copied to another vector since char16_t and uint16_t are distinct types
// in C++, and the interface takes the latter.
std::string LinkByRawInfo(kb_link_raw_info* info, const std::u16string* log, const kb_link_product& product) {
    const std::vector<std::uint16_t> units = log != nullptr ? std::vector<std::uint16_t>(log->begin(), log->end())
                                                            : std::vector<std::uint16_t>();
    // A non-null pointer also for an empty log, which is not the same as none.
    const std::uint16_t empty = 0;
    // An empty vector may return null from data(), which would silently turn the empty-log case
    // into the no-log case. Pointing at a local unit with length 0 keeps the two apart.
    const std::uint16_t* data = log == nullptr ? nullptr : units.empty() ? &empty : units.data();
    char* link = nullptr;
    EXPECT_EQ(kb_link_link_by_raw_info(info, data, units.size(), &product, &link), KB_LINK_OK);
    return Take(link);
}

// Built once and returned by reference, so a loop over it can hold references to the products. The
// tests tell the two apart in their traces by whether product_text is set.
const std::vector<kb_link_product>& Products() {
    static const std::vector<kb_link_product> products{FullProduct(), BareProduct()};
    return products;
}

TEST(CInterfaceLinks, LinkByErrorIsTheOperationsLink) {
    for (const auto& chain : Chains()) {
        for (const kb_link_product& product : Products()) {
            SCOPED_TRACE(chain.name + (product.product_text != nullptr ? ", full product" : ", bare product"));
            // The output string starts with text in it to show that the C++ operation replaces
            // what was there. If it appended, the expected link would begin with "old text" and
            // differ from the one made through C.
            std::string expected = "old text";
            KbLink::GetLinkByError(ToCxxError(chain), expected, ToCxxProduct(product));
            EXPECT_EQ(LinkByError(chain, product), expected);
        }
    }
}

// Both sides are brought to the same JSON form, one through the C save function and one through
// the C++ writer, so a difference in any part of the record that is written shows as a text
// difference.
TEST(CInterfaceLinks, CaptureIsTheOperationsRecord) {
    for (const auto& chain : Chains()) {
        SCOPED_TRACE(chain.name);
        KbLink::RawInfo expected;
        KbLink::GetRawInfoByError(ToCxxError(chain), expected, ToCxxProduct(FullProduct()));
        kb_link_raw_info* info = Capture(chain, FullProduct());
        EXPECT_EQ(Save(info), KbLinkRecord::WriteRawInfo(expected));
        kb_link_raw_info_free(info);
    }
}

// The record is filled in as the operation fills it, and keeps what it had:
// the second product changes nothing the first call set.
TEST(CInterfaceLinks, LinkByRawInfoIsTheOperationsLinkAndFillsTheRecordIn) {
    const std::u16string log = u"line 1\nline 2 \u00e9";
    for (const auto& chain : Chains()) {
        SCOPED_TRACE(chain.name);
        KbLink::RawInfo expected;
        expected.log = log;
        std::string expectedLink;
        // This call changes `expected` as well as producing the link: it fills in the record's
        // missing parts. The later comparison of the saved record relies on that, so it must come
        // after this line.
        KbLink::GetLinkByRawInfo(expected, expectedLink, ToCxxProduct(BareProduct()));

        // Starting from an empty record makes the call supply everything from the machine and the
        // product, which is where filling in has the most to do.
        kb_link_raw_info* info = Load(KbLinkRecord::WriteRawInfo(KbLink::RawInfo{}));
        EXPECT_EQ(LinkByRawInfo(info, &log, BareProduct()), expectedLink);
        EXPECT_EQ(Save(info), KbLinkRecord::WriteRawInfo(expected));
        // The richer product is passed on purpose while the expected link is still the one for the
        // bare product. The first call already set the fields, so a link that changed here would
        // mean a stored field had been overwritten.
        EXPECT_EQ(LinkByRawInfo(info, &log, FullProduct()), expectedLink);
        kb_link_raw_info_free(info);
    }
}

TEST(CInterfaceLinks, CapturedRecordGivesTheOperationsLink) {
    // at() throws if the shared list has fewer than three chains, which fails the test instead of
    // reading past the end.
    const auto& chain = Chains().at(2);
    KbLink::RawInfo expected;
    KbLink::GetRawInfoByError(ToCxxError(chain), expected, ToCxxProduct(FullProduct()));
    std::string expectedLink;
    KbLink::GetLinkByRawInfo(expected, expectedLink, ToCxxProduct(FullProduct()));

    kb_link_raw_info* info = Capture(chain, FullProduct());
    // The null log leaves the captured record's own log in place, matching the C++ call above,
    // which also works on the record as captured.
    EXPECT_EQ(LinkByRawInfo(info, nullptr, FullProduct()), expectedLink);
    kb_link_raw_info_free(info);
}

// A null log keeps the record's own, as `kblink from-raw` without --log does;
// any other replaces it, zero units included, and stays in the record.
TEST(CInterfaceLinks, LogReplacesTheRecordsOwnUnlessNull) {
    KbLink::RawInfo stored;
    stored.log = u"stored log";
    const std::string json = KbLinkRecord::WriteRawInfo(stored);
    // The length is given explicitly because a constructor that takes just the pointer stops at
    // the first zero unit and would keep "a" alone. With 4, both zero units are part of the log,
    // the last one included.
    const std::u16string withZeros(u"a\0b\0", 4);
    const std::u16string empty;
    // `given` is what is passed to the C call, and `sent` is the log expected in the record and
    // the link afterwards. They differ in the null case, where nothing is passed and the stored
    // log is expected.
    struct Case {
        const char* name;
        const std::u16string* given;
        std::u16string sent;
    };
    for (const Case& c : {Case{"null", nullptr, stored.log}, Case{"with zero units", &withZeros, withZeros},
                          Case{"empty", &empty, u""}}) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, because GetLinkByRawInfo fills the record in and one case's
        // fields would otherwise carry over to the next.
        KbLink::RawInfo expected = stored;
        expected.log = c.sent;
        std::string expectedLink;
        KbLink::GetLinkByRawInfo(expected, expectedLink, ToCxxProduct(FullProduct()));

        // Loaded anew for each case for the same reason: the call before has put its own log into
        // the record.
        kb_link_raw_info* info = Load(json);
        EXPECT_EQ(LinkByRawInfo(info, c.given, FullProduct()), expectedLink);
        EXPECT_EQ(Save(info), KbLinkRecord::WriteRawInfo(expected));
        kb_link_raw_info_free(info);
    }
}

TEST(CInterfaceRecords, SavedRecordLoadsBackWhole) {
    KbLink::RawInfo record;
    // The values probe the edges of the format. Key 4000000000 fits 32 unsigned bits but not a
    // signed int, whose maximum is 2147483647. Value 5 is empty yet present, and value 12 is four
    // bytes with a zero among them and a byte 0xE1 that does not start a valid UTF-8 sequence
    // here.
    record.fields = {{1, "Windows"}, {5, ""}, {12, std::string("M\xe1\0x", 4)}, {4000000000u, "own key"}};
    // The first number needs all 64 bits; passed through a double it would be rounded up to 2^64
    // and come back changed.
    record.errors = {{0xFFFFFFFFFFFFFFFFu, 0x1A}, {0, 5}};
    record.codes = "0x0000001A+0x00000005";
    // The count 23 covers the whole literal: 5 units of "lone ", the unpaired surrogate, 10 units
    // of " and zero ", the zero unit and 6 units of " units". It must be adjusted if the text
    // changes, or the log is cut or reads past the literal.
    record.log = std::u16string(u"lone \xD800 and zero \0 units", 23);
    const std::string json = KbLinkRecord::WriteRawInfo(record);

    kb_link_raw_info* info = Load(json);
    EXPECT_EQ(Save(info), json);
    kb_link_raw_info_free(info);
}

TEST(CInterfaceRecords, ReadsOnlyTheGivenBytes) {
    const std::string json = KbLinkRecord::WriteRawInfo(KbLink::RawInfo{});
    // The trailing bytes would make the document invalid if the reader ran on past the given
    // length, for instance to a terminating zero. Success therefore shows that the length is what
    // ends the input.
    const std::string followed = json + "{ not part of it";
    kb_link_raw_info* info = nullptr;
    ASSERT_EQ(kb_link_raw_info_load(followed.data(), json.size(), &info), KB_LINK_OK);
    EXPECT_EQ(Save(info), json);
    kb_link_raw_info_free(info);
}

TEST(CInterfaceRecords, RecordsThatCannotBeReadAreRefused) {
    const std::string valid = KbLinkRecord::WriteRawInfo(KbLink::RawInfo{});
    // The numeric cases sit one above the largest value allowed: 4294967296 and 0x100000000 are
    // both 2^32, and 65536 is 2^16. The other documents each break one rule of syntax, structure
    // or encoding, and the cut one is made from a valid record so that its end alone is at fault.
    const struct {
        const char* name;
        std::string json;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "kb_link-rawinfo"},
        {"cut short", valid.substr(0, valid.size() - 3)},
        {"not an object", "[1, 2]"},
        {"no format", R"({"version": 1})"},
        {"another format", R"({"format": "kb_link-error", "version": 1})"},
        {"a later version", R"({"format": "kb_link-rawinfo", "version": 2})"},
        {"an unknown member", R"({"format": "kb_link-rawinfo", "version": 1, "field": {}})"},
        {"a member twice", R"({"format": "kb_link-rawinfo", "version": 1, "codes": "", "codes": ""})"},
        {"a key that is not a number", R"({"format": "kb_link-rawinfo", "version": 1, "fields": {"x": ""}})"},
        {"a key beyond 32 bits", R"({"format": "kb_link-rawinfo", "version": 1, "fields": {"4294967296": ""}})"},
        {"a code beyond 32 bits", R"({"format": "kb_link-rawinfo", "version": 1, "errors": [{"code": "0x100000000"}]})"},
        {"a log unit beyond 16 bits", R"({"format": "kb_link-rawinfo", "version": 1, "log": {"units": [65536]}})"},
        {"bytes that are not UTF-8", "{\"format\": \"kb_link-rawinfo\", \"version\": 1, \"codes\": \"\xff\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The address of this byte serves as a recognisable non-null value for the output. It is
        // compared but not dereferenced. Starting from null could not tell an output left alone
        // from one that was set to null.
        static char sentinel;
        kb_link_raw_info* const untouched = reinterpret_cast<kb_link_raw_info*>(&sentinel);
        kb_link_raw_info* info = untouched;
        // The empty text still has a non-null data pointer, so it reaches the reader and counts as
        // a bad record, not as the null argument that is refused with a different status.
        EXPECT_EQ(kb_link_raw_info_load(c.json.data(), c.json.size(), &info), KB_LINK_ERROR_BAD_RECORD);
        EXPECT_EQ(info, untouched);
    }
}

// Stores a kind as a C host may: any int in the enum's place. Reading a value
// outside the enumerators as the C++ enum would itself be undefined, so the
// bytes are written as they are.
void StoreKind(kb_link_param& param, int kind) {
    // The copy below writes exactly sizeof(int) bytes. A narrower enum would let it spill into the
    // next member, so a compiler setting that shrinks enums has to fail here.
    static_assert(sizeof param.kind == sizeof kind, "a C enum is stored as an int");
    std::memcpy(&param.kind, &kind, sizeof kind);
}

// A chain of two records; the head has the parameter `param` and room for a
// second one, `params[1]`, which a case may add.
struct TwoRecords {
    // Zero initialisation is part of the set-up: pointers start null and lengths 0, so a case for
    // a null value needs to raise the length and nothing else.
    kb_link_param params[2]{};
    // Both this reference and records[0].params point into the object itself. A copied object
    // would still refer to the original's array, so the tests construct one in place for each
    // case.
    kb_link_param& param = params[0];
    kb_link_error_record records[2]{};

    TwoRecords() {
        params[0].name = "name";
        params[0].kind = KB_LINK_PARAM_NUMBER;
        // The second parameter is complete and valid but lies outside the head until a case raises
        // param_count to 2 or points the cause at it.
        params[1] = params[0];
        params[1].name = "other";
        records[0].code = 0x1A;
        records[0].params = params;
        records[0].param_count = 1;
        records[1].code = 0x05;
    }
};

TEST(CInterfaceArguments, ChainsThatCannotBeSentAreRefusedByEveryChainFunction) {
    // Static storage lets the captureless lambdas below use the array. The zero stands in the
    // middle, so a check of just the first or last unit would miss it.
    static const std::uint16_t kZeroUnit[] = {u'a', 0, u'b'};
    const struct {
        const char* name;
        std::function<void(TwoRecords&)> change;
        // The number of records passed. Cases whose fault lies in the cause need 2, since with 1
        // the second record is not looked at. The value 0 is a marker for the null-chain case,
        // which is called with a null pointer and a count of 1.
        std::size_t count;
    } cases[] = {
        {"a null chain of one record", [](TwoRecords& r) { (void)r; }, 0},
        {"a head with code 0", [](TwoRecords& r) { r.records[0].code = 0; }, 1},
        {"a cause with code 0", [](TwoRecords& r) { r.records[1].code = 0; }, 2},
        {"a null description of 3 units", [](TwoRecords& r) { r.records[0].description_length = 3; }, 1},
        {"a description holding a zero unit",
         [](TwoRecords& r) {
             r.records[0].description = kZeroUnit;
             r.records[0].description_length = 3;
         },
         1},
        {"null parameters, count 1", [](TwoRecords& r) { r.records[1].param_count = 1; }, 2},
        {"a null name", [](TwoRecords& r) { r.param.name = nullptr; }, 1},
        {"an empty name", [](TwoRecords& r) { r.param.name = ""; }, 1},
        {"a name with a comma", [](TwoRecords& r) { r.param.name = "a,b"; }, 1},
        {"a name twice in one record",
         [](TwoRecords& r) {
             r.params[1].name = "name";
             r.records[0].param_count = 2;
         },
         1},
        {"kind 3", [](TwoRecords& r) { StoreKind(r.param, 3); }, 1},
        {"kind 4", [](TwoRecords& r) { StoreKind(r.param, 4); }, 1},
        {"kind -1", [](TwoRecords& r) { StoreKind(r.param, -1); }, 1},
        {"kind INT_MAX", [](TwoRecords& r) { StoreKind(r.param, INT_MAX); }, 1},
        {"kind INT_MIN", [](TwoRecords& r) { StoreKind(r.param, INT_MIN); }, 1},
        {"kind 4 in the cause's parameter",
         [](TwoRecords& r) {
             // The cause borrows the second parameter, which the head does not include at its
             // count of 1. The head therefore stays valid, and the refusal can come just from
             // checking the cause's parameters.
             r.records[1].params = &r.params[1];
             r.records[1].param_count = 1;
             StoreKind(r.params[1], 4);
         },
         2},
        {"a null narrow value of 1 byte",
         [](TwoRecords& r) {
             r.param.kind = KB_LINK_PARAM_NARROW;
             // The narrow pointer is still null from the initialisation, so the length of 1 claims
             // a byte that is not there.
             r.param.narrow_length = 1;
         },
         1},
        {"a narrow value holding a zero byte",
         [](TwoRecords& r) {
             r.param.kind = KB_LINK_PARAM_NARROW;
             r.param.narrow = "a\0b";
             // The length counts the zero byte, which makes it part of the value. Taken as a C
             // string, the literal would end after "a" and look valid.
             r.param.narrow_length = 3;
         },
         1},
        {"a null wide value of 1 unit",
         [](TwoRecords& r) {
             r.param.kind = KB_LINK_PARAM_WIDE;
             r.param.wide_length = 1;
         },
         1},
        {"a wide value holding a zero unit",
         [](TwoRecords& r) {
             r.param.kind = KB_LINK_PARAM_WIDE;
             r.param.wide = kZeroUnit;
             r.param.wide_length = 3;
         },
         1},
    };
    const kb_link_product product = FullProduct();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRecords record;
        c.change(record);
        const kb_link_error_record* chain = c.count == 0 ? nullptr : record.records;
        const std::size_t count = c.count == 0 ? 1 : c.count;

        // The record's own address is used as the mark for an untouched output, again compared but
        // not dereferenced. A refusal has to leave the caller's pointer exactly as it was, for
        // both chain functions.
        char* const untouchedLink = reinterpret_cast<char*>(&record);
        char* link = untouchedLink;
        EXPECT_EQ(kb_link_link_by_error(chain, count, &product, &link), KB_LINK_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(link, untouchedLink);
        kb_link_raw_info* const untouchedInfo = reinterpret_cast<kb_link_raw_info*>(&record);
        kb_link_raw_info* info = untouchedInfo;
        EXPECT_EQ(kb_link_capture(chain, count, &product, &info), KB_LINK_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(info, untouchedInfo);
    }
}

// The counterpart of the refusals above: the unchanged records are accepted, so what each case
// changes is the cause of its refusal. Without this, a fault in the common set-up could make all
// of those cases pass.
TEST(CInterfaceArguments, TheSameRecordsAreSentWhenValid) {
    TwoRecords record;
    const kb_link_product product = FullProduct();
    char* link = nullptr;
    ASSERT_EQ(kb_link_link_by_error(record.records, 2, &product, &link), KB_LINK_OK);
    kb_link_free(link);
    // With both parameters counted the call still succeeds, which shows that the repeated-name
    // case is refused for the name and not for having two parameters.
    record.records[0].param_count = 2;
    ASSERT_EQ(kb_link_link_by_error(record.records, 2, &product, &link), KB_LINK_OK);
    kb_link_free(link);
}

// Descriptions and wide values are searched sixteen and eight units at a time
// (the last eight read again where the length is not a multiple), or four
// where the processor lacks SSE2: a zero is found wherever it stands in a step
// or in the units after the last whole one, and units whose bytes or top bit
// look like a zero's are sent, as the C++ operation sends them.
TEST(CInterfaceArguments, AZeroUnitIsFoundAtEveryPlaceOfADescriptionOrWideValue) {
    const kb_link_product product = FullProduct();
    // Each value is non-zero but resembles zero in part: 0x0100 and 0xFF00 have a zero low byte,
    // 0x0001 a zero high byte, and 0x8000 has nothing but the top bit. Seven values do not divide
    // the step widths, so they shift between positions: the first one recurs at 7, 14 and 21,
    // which are places 7, 6 and 5 of an eight-unit step.
    const std::vector<std::uint16_t> lookAlikes = {0x8000, 0xFFFF, 0x0100, 0x0001, 0x7FFF, 0x8001, 0xFF00};
    for (const bool wide : {false, true}) {
        // The upper bound takes in two steps of sixteen, one of eight and one unit over, 16 + 16 +
        // 8 + 1 = 41, and the lengths below eight take in texts shorter than a single step.
        for (std::size_t length = 1; length <= 41; ++length) {
            std::vector<std::uint16_t> units(length);
            for (std::size_t i = 0; i < length; ++i) {
                units[i] = lookAlikes[i % lookAlikes.size()];
            }
            kb_link_param param{};
            param.name = "value";
            param.kind = KB_LINK_PARAM_WIDE;
            kb_link_error_record record{};
            record.code = 0x1A;
            // Stores pointers into the given vector, so the vector has to stay alive and unchanged
            // until the call is made. `wide` is fixed for the iteration, so just one of the two
            // places is ever filled in.
            const auto point = [&](const std::vector<std::uint16_t>& text) {
                if (wide) {
                    param.wide = text.data();
                    param.wide_length = text.size();
                    record.params = &param;
                    record.param_count = 1;
                } else {
                    record.description = text.data();
                    record.description_length = text.size();
                }
            };
            point(units);
            SCOPED_TRACE(std::string(wide ? "wide value" : "description") + " of length " + std::to_string(length));
            char* link = nullptr;
            ASSERT_EQ(kb_link_link_by_error(&record, 1, &product, &link), KB_LINK_OK);
            const std::u16string text(units.begin(), units.end());
            std::string expected;
            // The wide case puts the units in a parameter under an empty description, and the
            // other case puts them in the description with no parameter, mirroring what `point`
            // sets up on the C side.
            KbLink::GetLinkByError(wide ? Common::MakeError(0x1A, u"", {{"value", text}}) : Common::MakeError(0x1A, text),
                                   expected, ToCxxProduct(product));
            EXPECT_EQ(Take(link), expected);
            for (std::size_t zero = 0; zero < length; ++zero) {
                SCOPED_TRACE("zero at " + std::to_string(zero));
                // Copied from the clean units each time so that exactly one zero is present. With
                // lengths 1 to 41 that makes 861 placements for the description and as many for
                // the wide value.
                std::vector<std::uint16_t> withZero = units;
                withZero[zero] = 0;
                point(withZero);
                // Take freed the text but this variable still holds its old address. It has to be
                // null again for the check below to mean that the refused call wrote nothing.
                link = nullptr;
                EXPECT_EQ(kb_link_link_by_error(&record, 1, &product, &link), KB_LINK_ERROR_INVALID_ARGUMENT);
                EXPECT_EQ(link, nullptr);
            }
        }
    }
}

// A name is searched for its end and a comma together, passing over the bytes
// that share no bit with neither; the bytes that do (a space, "$", "(" and a
// few control bytes) are looked at once more and sent as they are.
TEST(CInterfaceArguments, NamesWithBytesLikeACommaAreSentAndACommaAmongThemIsNot) {
    // A comma is 0x2C, the bits 0x20, 0x08 and 0x04. Space (0x20), "$" (0x24), "(" (0x28) and the
    // control bytes 0x04, 0x08 and 0x0C consist of those bits alone, so a bit test cannot tell
    // them from a comma or the end. The second row puts a real comma after such bytes, where
    // stopping at the first look-alike would miss it.
    const struct {
        const char* name;
        bool sent;
    } cases[] = {
        {"$module", true},  {"a b", true},    {"f(x)", true},  {"\x04\x08\x0C", true}, {" ", true},
        {"$,", false},      {"( ,", false},   {" ,$", false},  {"\x0C,", false},     {"name,", false},
    };
    const kb_link_product product = FullProduct();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kb_link_param param{};
        param.name = c.name;
        param.kind = KB_LINK_PARAM_NUMBER;
        param.number = 7;
        kb_link_error_record record{};
        record.code = 0x1A;
        record.params = &param;
        record.param_count = 1;
        char* link = nullptr;
        if (!c.sent) {
            EXPECT_EQ(kb_link_link_by_error(&record, 1, &product, &link), KB_LINK_ERROR_INVALID_ARGUMENT);
            EXPECT_EQ(link, nullptr);
            continue;
        }
        ASSERT_EQ(kb_link_link_by_error(&record, 1, &product, &link), KB_LINK_OK);
        std::string expected;
        // The number is written as a 64-bit integer so that the C++ parameter has the same value
        // as param.number above, and the two links can be compared whole.
        KbLink::GetLinkByError(Common::MakeError(0x1A, u"", {{c.name, std::int64_t{7}}}), expected,
                               ToCxxProduct(product));
        EXPECT_EQ(Take(link), expected);
    }
}

// Up to 16 parameters every pair of names is compared, beyond that the sorted
// names: a repeated name is found by both, wherever the two stand.
TEST(CInterfaceArguments, ARepeatedNameIsFoundAmongFewAndManyParameters) {
    // The counts 16 and 17 stand on either side of the switch between the two methods. The pairs
    // cover the first and last names, neighbours at the end, and one with the later position given
    // first; the rows with equal positions check that distinct names are not reported.
    const struct {
        std::size_t count;
        std::size_t first;
        std::size_t second;  // equal to first: no name repeated
    } cases[] = {{16, 0, 0}, {16, 0, 15}, {16, 14, 15}, {17, 0, 0}, {17, 0, 16}, {40, 39, 39},
                 {40, 0, 39}, {40, 38, 39}, {40, 20, 3}};
    const kb_link_product product = FullProduct();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " parameters, " + std::to_string(c.first) + " and " +
                     std::to_string(c.second));
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.count; ++i) {
            names.push_back("name" + std::to_string(i));
        }
        // With equal positions this assigns a name to itself and nothing repeats. For {40, 20, 3}
        // the parameter at 3 takes the name "name20".
        names[c.second] = names[c.first];
        std::vector<kb_link_param> params(c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            // The pointers are taken once the list of names is final. Growing the vector or
            // assigning a name earlier could move the characters and leave the pointers dangling.
            params[i].name = names[i].c_str();
            params[i].kind = KB_LINK_PARAM_NUMBER;
        }
        kb_link_error_record record{};
        record.code = 0x1A;
        record.params = params.data();
        record.param_count = params.size();
        char* link = nullptr;
        const kb_link_status expected = c.first == c.second ? KB_LINK_OK : KB_LINK_ERROR_INVALID_ARGUMENT;
        EXPECT_EQ(kb_link_link_by_error(&record, 1, &product, &link), expected);
        // Covers both outcomes: an accepted call has left a text to release, and a refused one has
        // left the null, which is accepted.
        kb_link_free(link);
    }
}

TEST(CInterfaceArguments, MissingOutputsProductsAndRecordsAreRefused) {
    const kb_link_product good = FullProduct();
    kb_link_product zeroSize = good;
    zeroSize.struct_size = 0;
    kb_link_product largerSize = good;
    // The size has to match exactly, so a larger structure is refused just as an empty size is.
    largerSize.struct_size = sizeof good + 4;
    kb_link_raw_info* record = Load(KbLinkRecord::WriteRawInfo(KbLink::RawInfo{}));
    // Taken before the calls, so that the comparison at the end can show whether a refused call
    // changed the record.
    const std::string before = Save(record);
    const std::uint16_t log[] = {u'x'};
    // This text is not a readable record either, as it has no format. Expecting the
    // invalid-argument status for it shows that the null output is reported ahead of any fault in
    // the document.
    const char json[] = "{}";
    char* text = nullptr;
    kb_link_raw_info* info = nullptr;

    // The rows leave the other arguments acceptable, so the one named is the reason for the
    // refusal. A null chain with a count of 0 is itself valid and means no error. The outputs are
    // shared by reference and must still be null after each call.
    const struct {
        const char* name;
        std::function<kb_link_status()> call;
    } cases[] = {
        {"link by error, null link", [&] { return kb_link_link_by_error(nullptr, 0, &good, nullptr); }},
        {"link by error, null product", [&] { return kb_link_link_by_error(nullptr, 0, nullptr, &text); }},
        {"link by error, struct_size 0", [&] { return kb_link_link_by_error(nullptr, 0, &zeroSize, &text); }},
        {"link by error, struct_size too large", [&] { return kb_link_link_by_error(nullptr, 0, &largerSize, &text); }},
        {"capture, null info", [&] { return kb_link_capture(nullptr, 0, &good, nullptr); }},
        {"capture, null product", [&] { return kb_link_capture(nullptr, 0, nullptr, &info); }},
        {"capture, struct_size 0", [&] { return kb_link_capture(nullptr, 0, &zeroSize, &info); }},
        {"link by raw info, null record", [&] { return kb_link_link_by_raw_info(nullptr, log, 1, &good, &text); }},
        {"link by raw info, null link", [&] { return kb_link_link_by_raw_info(record, log, 1, &good, nullptr); }},
        {"link by raw info, null log of 1 unit", [&] { return kb_link_link_by_raw_info(record, nullptr, 1, &good, &text); }},
        {"link by raw info, null product", [&] { return kb_link_link_by_raw_info(record, log, 1, nullptr, &text); }},
        {"link by raw info, struct_size 0", [&] { return kb_link_link_by_raw_info(record, log, 1, &zeroSize, &text); }},
        {"save, null record", [&] { return kb_link_raw_info_save(nullptr, &text); }},
        {"save, null json", [&] { return kb_link_raw_info_save(record, nullptr); }},
        {"load, null json", [&] { return kb_link_raw_info_load(nullptr, 0, &info); }},
        {"load, null info", [&] { return kb_link_raw_info_load(json, 2, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), KB_LINK_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(info, nullptr);
    }
    // No refused call filled the record in.
    EXPECT_EQ(Save(record), before);
    kb_link_raw_info_free(record);
}

TEST(CInterfaceStatus, EachStatusHasItsOwnText) {
    const kb_link_status statuses[] = {KB_LINK_OK, KB_LINK_ERROR_INVALID_ARGUMENT, KB_LINK_ERROR_NO_MEMORY,
                                       KB_LINK_ERROR_BAD_RECORD, KB_LINK_ERROR_INTERNAL};
    std::vector<std::string> texts;
    for (kb_link_status status : statuses) {
        // A string cannot be built from null, so the test has to stop here instead of going on to
        // the next line.
        ASSERT_NE(kb_link_status_text(status), nullptr);
        texts.emplace_back(kb_link_status_text(status));
        EXPECT_FALSE(texts.back().empty());
    }
    // Sorting brings equal texts next to each other, so finding no equal neighbours proves that
    // all of them differ.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
    // A number that no status has still gets a printable text, which lets a host print the result
    // without checking for null.
    EXPECT_STREQ(kb_link_status_text(static_cast<kb_link_status>(99)), "unknown status");
}

// The test passes by not crashing. The helpers above depend on this, since they release a pointer
// without asking whether the call succeeded.
TEST(CInterfaceStatus, FreeFunctionsAcceptNull) {
    kb_link_free(nullptr);
    kb_link_raw_info_free(nullptr);
}

}  // namespace
