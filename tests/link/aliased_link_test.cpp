// A link written over one of the call's own inputs: the record's codes or one of
// its values, the product's texts, a text the host's error hands out. Each form
// must give the link that a separate string holding the same text would get, and
// must not touch memory it has already moved; this program also runs under
// valgrind (link_aliased_link_valgrind) and in the ASan build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/error_record.h"
#include "fields/field_keys.h"
#include "kb_link_decoder.h"
#include "link/error_link.h"
#include "link/raw_info_link.h"
#include "support/link_fixtures.h"
#include "support/link_reading.h"
#include "token/settings.h"

namespace {

using KbLinkDecoder::QueryRecord;

const KbLink::FieldMap& kMachine = KbLinkTest::kTestMachine;

// Texts both shorter and longer than the string's own small buffer, so that some
// inputs live inside the string object and others on the heap.
struct Call {
    KbLink::RawInfo info;
    KbLink::ProductProperty product = KbLinkTest::TestProduct();

    Call() {
        info.fields = {{KbLink::KeyOsName, "Windows"},
                       {KbLink::KeyProductText, "Studio Professional, the long edition name"},
                       {KbLink::KeyOrigin, "Log"},
                       {40, "an application's own value, long enough for the heap"},
                       {41, "short"},
                       {42, ""}};
        info.codes = "0x0000001A+0x00000005+0x00000002";
        info.log = u"Saving May.txt failed.";
        product.productText = "Studio, under the product's long name";
        product.productExtraText = "trial licence, thirty days left";
    }
};

using Pick = std::function<std::string&(Call&)>;

struct AliasedForm {
    const char* name;
    Pick link;
};

const AliasedForm kRawInfoForms[] = {
    {"the record's codes", [](Call& c) -> std::string& { return c.info.codes; }},
    {"a machine key's value", [](Call& c) -> std::string& { return c.info.fields.at(KbLink::KeyOsName); }},
    {"the stored product text", [](Call& c) -> std::string& { return c.info.fields.at(KbLink::KeyProductText); }},
    {"the origin's short value", [](Call& c) -> std::string& { return c.info.fields.at(KbLink::KeyOrigin); }},
    {"an application key's long value", [](Call& c) -> std::string& { return c.info.fields.at(40); }},
    {"an application key's short value", [](Call& c) -> std::string& { return c.info.fields.at(41); }},
    {"an empty value", [](Call& c) -> std::string& { return c.info.fields.at(42); }},
    {"a key 15 that replaces the codes",
     [](Call& c) -> std::string& { return c.info.fields[KbLink::KeyErrorCodes] = "0x00000009"; }},
    {"the product's text", [](Call& c) -> std::string& { return c.product.productText; }},
    {"the product's text, the record lacking key 5",
     [](Call& c) -> std::string& {
         c.info.fields.erase(KbLink::KeyProductText);
         return c.product.productText;
     }},
    {"the product's extra text", [](Call& c) -> std::string& { return c.product.productExtraText; }},
};

// Each form once as it comes and once with the room for the whole link already
// in the string, where sealing would not have to grow it.
const struct {
    const char* name;
    std::size_t room;
} kRooms[] = {{"as it comes", 0}, {"with room for the link", 8192}};

// What the aliased call leaves in every input, from the same call on a separate
// string: the aliased string itself then holds the link.
Call AfterSeparateCall(const AliasedForm& form, std::size_t room,
                       const std::function<void(Call&, std::string&)>& build) {
    Call call;
    std::string& aliased = form.link(call);
    std::string link;
    link.reserve(room);
    link = aliased;
    build(call, link);
    aliased = link;
    return call;
}

void ExpectSameCalls(const Call& aliased, const Call& separate) {
    EXPECT_EQ(aliased.info.fields, separate.info.fields);
    EXPECT_EQ(aliased.info.codes, separate.info.codes);
    EXPECT_EQ(aliased.info.log, separate.info.log);
    EXPECT_EQ(aliased.product.productText, separate.product.productText);
    EXPECT_EQ(aliased.product.productExtraText, separate.product.productExtraText);
}

void BuildRawInfoLink(Call& call, std::string& link) {
    KbLink::BuildLinkByRawInfo(call.info, link, call.product, kMachine);
}

TEST(AliasedLink, GetLinkByRawInfoOverEachOfItsInputs) {
    for (const AliasedForm& form : kRawInfoForms) {
        for (const auto& room : kRooms) {
            SCOPED_TRACE(std::string(form.name) + ", " + room.name);
            const Call separate = AfterSeparateCall(form, room.room, BuildRawInfoLink);

            Call aliased;
            std::string& link = form.link(aliased);
            link.reserve(room.room);
            BuildRawInfoLink(aliased, link);

            ASSERT_EQ(link.rfind(KbLink::BaseUrl, 0), 0u) << link;
            ExpectSameCalls(aliased, separate);
        }
    }
}

// A stored record's link keeps the text the string held as the start of its
// query, so the aliased value appears twice: once there, once as its record.
TEST(AliasedLink, GetLinkByRawInfoOverTheCodesSendsThemAsTheStartAndUnderKey15) {
    Call call;
    call.info.codes = "7=\"x\";";
    BuildRawInfoLink(call, call.info.codes);
    // Read as text: the records the string held in front are no order the
    // library writes, so the decoder would not take them apart.
    const std::string query = KbLinkTest::QueryTextOf(call.info.codes);
    EXPECT_EQ(query.rfind("7=\"x\";", 0), 0u) << query;
    EXPECT_NE(query.find("15=\"7=\"x\";\";"), std::string::npos) << query;
}

// A host kind of record whose description and narrow parameter are read from a
// string of the host's, which the host then passes as the link.
struct BorrowingRecord : Common::ErrorNode {
    const std::string* borrowed = nullptr;
    std::u16string text;
};

const BorrowingRecord& Borrowing(const Common::ErrorNode* node) { return *static_cast<const BorrowingRecord*>(node); }

constexpr Common::ErrorOps kBorrowingOps{
    [](Common::ErrorNode* node) { delete static_cast<BorrowingRecord*>(node); },
    [](const Common::ErrorNode* node) -> Common::ErrorNode* {
        auto* copy = new BorrowingRecord(Borrowing(node));
        copy->refCount = 1;
        copy->cause = nullptr;
        return copy;
    },
    [](std::u16string& text, const Common::ErrorNode* node) {
        const std::string& borrowed = *Borrowing(node).borrowed;
        text.assign(borrowed.begin(), borrowed.end());
    },
    [](const Common::ErrorNode*, const char*) -> std::int64_t { return 0; },
    [](const Common::ErrorNode* node, const char*) -> const char* { return Borrowing(node).borrowed->c_str(); },
    [](const Common::ErrorNode*, const char*) -> const char16_t* { return nullptr; },
    [](const Common::ErrorNode*) { return "path"; },
};

Common::Error BorrowingError(const std::string& borrowed) {
    auto* record = new BorrowingRecord();
    record->refCount = 1;
    record->code = 0x1A;
    record->ops = &kBorrowingOps;
    record->borrowed = &borrowed;
    return Common::Error(record);
}

TEST(AliasedLink, GetLinkByErrorOverEachOfItsInputs) {
    const struct {
        const char* name;
        Pick link;
        bool errorBorrowsTheLink;
    } forms[] = {
        {"the product's text", [](Call& c) -> std::string& { return c.product.productText; }, false},
        {"the product's extra text", [](Call& c) -> std::string& { return c.product.productExtraText; }, false},
        {"a text the host's error hands out", [](Call& c) -> std::string& { return c.info.codes; }, true},
    };
    for (const auto& form : forms) {
        for (const auto& room : kRooms) {
            SCOPED_TRACE(std::string(form.name) + ", " + room.name);
            // The error is made for the string that will be the link, in each call.
            const auto build = [&form](Call& call, std::string& link) {
                const Common::Error error = form.errorBorrowsTheLink
                                                ? BorrowingError(link)
                                                : Common::MakeError(5, u"outer", {{"file", std::string("a.txt")}});
                KbLink::BuildLinkByError(error, link, call.product, kMachine, KbLinkTest::TestModulePath);
            };
            const Call separate = AfterSeparateCall({form.name, form.link}, room.room, build);

            Call aliased;
            std::string& link = form.link(aliased);
            const std::string before = link;
            link.reserve(room.room);
            build(aliased, link);

            ExpectSameCalls(aliased, separate);
            // Independently of the separate call: the link carries the text the
            // string held on entry where the input belongs.
            const std::vector<QueryRecord> records = KbLinkTest::RecordsOf(link);
            const KbLink::FieldKey key = &form.link(aliased) == &aliased.product.productExtraText
                                             ? KbLink::KeyProductExtraText
                                             : KbLink::KeyProductText;
            if (!form.errorBorrowsTheLink) {
                EXPECT_NE(std::find(records.begin(), records.end(), QueryRecord{key, before}), records.end());
            } else {
                const auto blob = std::find_if(records.begin(), records.end(),
                                               [](const QueryRecord& r) { return r.key == KbLink::KeyErrorBlob; });
                ASSERT_NE(blob, records.end());
                const auto chain = KbLinkDecoder::DecodeErrorBlob(blob->value);
                ASSERT_EQ(chain.size(), 1u);
                EXPECT_EQ(chain[0].text, before);
                ASSERT_FALSE(chain[0].params.empty());
                EXPECT_EQ(chain[0].params[0].text, before);
            }
        }
    }
}

// GetRawInfoByError writes only into the record, and reads nothing but the
// chain's codes and companion values and the product: a ProductProperty cannot be
// part of a RawInfo, so no input can be one of its outputs. What a capture can be
// handed is a record that already holds one, whose codes it appends to.
TEST(AliasedLink, GetRawInfoByErrorIntoARecordThatHoldsACapture) {
    const Common::Error error = Common::MakeError(5, u"outer", {}, Common::MakeError(2, u"inner"));
    Call call;
    const std::string codesBefore = call.info.codes;
    KbLink::CaptureRawInfo(error, call.info, call.product, kMachine);
    EXPECT_EQ(call.info.codes, codesBefore + "+0x00000005+0x00000002");
    EXPECT_EQ(call.info.fields.at(KbLink::KeyProductText), call.product.productText);
    EXPECT_EQ(call.info.fields.count(40), 0u);
}

}  // namespace
