/*
 * Checks the reference-counted Common::Error handle, the memory layout of its records, and the
 * records MakeError builds. A handle owns one reference to the head, and each record owns one to
 * its cause, so ChainCounts, which lists the counts from the head on, shows who holds what after
 * each step. The fake and bare records report their destruction through a counter that has to
 * outlive them. The MakeError tests call the getters straight through the record's ops table, as a
 * serializer would.
 */
#include "common/error.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/error_record.h"
#include "support/fake_error.h"

namespace {

using Counts = std::vector<std::int32_t>;
using KbLinkTest::ChainCounts;
using KbLinkTest::MakeFakeError;

TEST(CommonError, LayoutIsTheOneHostsBuildAgainst) {
    // Any host may supply its own record kinds, so the field order is fixed.
    EXPECT_EQ(offsetof(Common::ErrorNode, refCount), 0u);
    // The code follows the 32-bit count directly. The fields after it are checked by order alone,
    // as their offsets depend on the pointer size.
    EXPECT_EQ(offsetof(Common::ErrorNode, code), 4u);
    EXPECT_LT(offsetof(Common::ErrorNode, code), offsetof(Common::ErrorNode, cause));
    EXPECT_LT(offsetof(Common::ErrorNode, cause), offsetof(Common::ErrorNode, ops));
    EXPECT_LT(offsetof(Common::ErrorNode, ops), offsetof(Common::ErrorNode, extra));
    // Seven function pointers and nothing else: a new operation changes the size, and the checks
    // on the first and last entry catch a shift between them.
    EXPECT_EQ(sizeof(Common::ErrorOps), 7 * sizeof(void (*)()));
    EXPECT_EQ(offsetof(Common::ErrorOps, Destroy), 0u);
    EXPECT_EQ(offsetof(Common::ErrorOps, GetParamNames), 6 * sizeof(void (*)()));
}

TEST(CommonError, NullHandleIsNoError) {
    // Every accessor has to work without a record, so callers can follow Cause() past the end of a
    // chain and simply get another empty handle.
    const Common::Error none;
    EXPECT_EQ(none.Head(), nullptr);
    EXPECT_EQ(none.Code(), 0u);
    EXPECT_FALSE(none.IsPresent());
    EXPECT_FALSE(Common::SuccessError.IsPresent());
    EXPECT_EQ(none.Cause().Head(), nullptr);
}

TEST(CommonError, RecordWithCodeZeroIsNotAnError) {
    // Presence depends on the code and not on having a record, so Head() != nullptr and
    // IsPresent() can disagree.
    const Common::Error zero = MakeFakeError(0);
    EXPECT_NE(zero.Head(), nullptr);
    EXPECT_FALSE(zero.IsPresent());
}

TEST(CommonError, CopiesShareTheRecordAndCountIt) {
    int destroyed = 0;
    Common::Error cause = MakeFakeError(2, Common::SuccessError, &destroyed);
    Common::Error head = MakeFakeError(5, cause, &destroyed);
    // The cause counts 2: the `cause` handle and the link from the head. Clearing the handle
    // leaves only the link.
    EXPECT_EQ(ChainCounts(head), (Counts{1, 2}));
    cause = Common::Error();
    EXPECT_EQ(ChainCounts(head), (Counts{1, 1}));
    {
        const Common::Error copy = head;
        EXPECT_EQ(copy.Head(), head.Head());
        // A copy raises the count of the head alone; the cause is still held once, by the head
        // they share.
        EXPECT_EQ(ChainCounts(head), (Counts{2, 1}));
        Common::Error assigned;
        assigned = copy;
        EXPECT_EQ(ChainCounts(head), (Counts{3, 1}));
        // Assigning a handle to itself must leave the count alone and the record alive.
        const Common::Error& same = assigned;
        assigned = same;
        EXPECT_EQ(ChainCounts(head), (Counts{3, 1}));
        // A move hands the reference over: the count stays at 3 and the source is left empty.
        const Common::Error moved = std::move(assigned);
        EXPECT_EQ(ChainCounts(head), (Counts{3, 1}));
        EXPECT_EQ(assigned.Head(), nullptr);
    }
    EXPECT_EQ(ChainCounts(head), (Counts{1, 1}));

    // Cause() returns a handle with a reference of its own. That is why the cause survives when
    // the head is released next, and only one record is destroyed.
    const Common::Error next = head.Cause();
    EXPECT_EQ(next.Code(), 2u);
    EXPECT_EQ(ChainCounts(head), (Counts{1, 2}));
    head = Common::Error();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(ChainCounts(next), (Counts{1}));
}

TEST(CommonError, ReleasingTheLastHandleDestroysTheChainUpToASharedRecord) {
    int destroyed = 0;
    const Common::Error shared = MakeFakeError(1, Common::SuccessError, &destroyed);
    {
        // The chain is 3, 2, 1, with the last record also held by `shared`. Release stops there:
        // two records are destroyed and the third drops from 2 to 1.
        Common::Error head = MakeFakeError(3, MakeFakeError(2, shared, &destroyed), &destroyed);
        EXPECT_EQ(ChainCounts(head), (Counts{1, 1, 2}));
    }
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(ChainCounts(shared), (Counts{1}));
}

// The smallest kind of record, so that a million of them stay small.
struct BareRecord : Common::ErrorNode {
    int* destroyed;
};

void DestroyBare(Common::ErrorNode* node) {
    // The cast back is needed because the node has no virtual destructor, so it must be deleted as
    // the type it was created with. The cause is not touched here; the handle's release walks on
    // to it.
    auto* record = static_cast<BareRecord*>(node);
    ++*record->destroyed;
    delete record;
}

// Only Destroy is set, so nothing else may be called on these records.
constexpr Common::ErrorOps kBareOps{DestroyBare, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(CommonError, MillionRecordChainIsReleasedWithoutRecursion) {
    constexpr int kLength = 1'000'000;
    int destroyed = 0;
    {
        Common::Error chain;
        for (int i = 0; i < kLength; ++i) {
            // Detach gives up the handle's reference without lowering the count, and the new
            // record takes it over as its cause. The record starts with count 1, which the handle
            // adopts; if it added one of its own, the record would never be destroyed.
            chain = Common::Error(new BareRecord{{1, 1, chain.Detach(), &kBareOps, 0}, &destroyed});
        }
    }
    // One nested call per record would need a million stack frames, so the release has to be a
    // loop.
    EXPECT_EQ(destroyed, kLength);
}

// Needs a handle that has a record, and the reference is good only while some handle keeps that
// record alive.
const Common::ErrorNode& Node(const Common::Error& error) { return *error.Head(); }

std::u16string TextOf(const Common::ErrorNode& node) {
    // The text starts filled so that a GetText which appends, or leaves the text alone, is
    // noticed: MakeError's records must replace it, even with an empty description.
    std::u16string text = u"replaced";
    node.ops->GetText(text, &node);
    return text;
}

TEST(MakeError, RecordCarriesCodeTextExtraAndCause) {
    const Common::Error cause = Common::MakeError(2, u"inner");
    const Common::Error error = Common::MakeError(0x8000'0005u, u"outer \u00E9", {}, cause, 0x1122'3344'5566'7788u);
    EXPECT_EQ(Node(error).refCount, 1);
    EXPECT_EQ(Node(error).code, 0x8000'0005u);
    EXPECT_EQ(Node(error).extra, 0x1122'3344'5566'7788u);
    EXPECT_EQ(Node(error).cause, cause.Head());
    EXPECT_EQ(ChainCounts(cause), (Counts{2}));
    EXPECT_EQ(TextOf(Node(error)), u"outer \u00E9");
    // Without parameters the name list is an empty string and not null, so it can be split without
    // a check.
    EXPECT_STREQ(Node(error).ops->GetParamNames(error.Head()), "");
    EXPECT_EQ(Node(error.Cause()).cause, nullptr);
}

TEST(MakeError, ParametersAnswerOnlyInTheirOwnForm) {
    const Common::Error error = Common::MakeError(
        1, u"", {{"file", std::string("a.txt")}, {"user", std::u16string(u"\u00E9ve")}, {"size", std::int64_t{-3}}});
    const Common::ErrorNode& node = Node(error);
    EXPECT_STREQ(node.ops->GetParamNames(&node), "file,user,size");

    // A null from a text getter means "not in this form", which lets a caller try narrow, then
    // wide, then integer. The integer getter has no such answer: it gives 0 for a text parameter
    // and for an unknown name alike.
    EXPECT_STREQ(node.ops->GetAnsiParam(&node, "file"), "a.txt");
    EXPECT_EQ(node.ops->GetWideParam(&node, "file"), nullptr);
    EXPECT_EQ(node.ops->GetAnsiParam(&node, "user"), nullptr);
    EXPECT_EQ(std::u16string(node.ops->GetWideParam(&node, "user")), u"\u00E9ve");
    EXPECT_EQ(node.ops->GetAnsiParam(&node, "size"), nullptr);
    EXPECT_EQ(node.ops->GetWideParam(&node, "size"), nullptr);
    EXPECT_EQ(node.ops->GetIntParam(&node, "size"), -3);
    EXPECT_EQ(node.ops->GetIntParam(&node, "file"), 0);
    EXPECT_EQ(node.ops->GetAnsiParam(&node, "missing"), nullptr);
    EXPECT_EQ(node.ops->GetIntParam(&node, "missing"), 0);
}

TEST(MakeError, FirstOfTwoEqualNamesIsFound) {
    const Common::Error error =
        Common::MakeError(1, u"", {{"n", std::string("first")}, {"n", std::string("second")}});
    // Both names stay in the list, but a lookup by name reaches only the first value.
    EXPECT_STREQ(Node(error).ops->GetParamNames(error.Head()), "n,n");
    EXPECT_STREQ(Node(error).ops->GetAnsiParam(error.Head(), "n"), "first");
}

TEST(MakeError, CloneHasCountOneAndNoCause) {
    const Common::Error error =
        Common::MakeError(7, u"text", {{"n", std::int64_t{9}}}, Common::MakeError(2, u""), 42);
    // The clone comes back with one reference already counted, which this handle takes over. The
    // original's counts stay at 1 and 1, as the clone holds no link to the cause.
    const Common::Error clone(Node(error).ops->Clone(error.Head()));
    EXPECT_NE(clone.Head(), error.Head());
    EXPECT_EQ(Node(clone).refCount, 1);
    EXPECT_EQ(Node(clone).cause, nullptr);
    EXPECT_EQ(Node(clone).code, 7u);
    EXPECT_EQ(Node(clone).extra, 42u);
    EXPECT_EQ(TextOf(Node(clone)), u"text");
    EXPECT_EQ(Node(clone).ops->GetIntParam(clone.Head(), "n"), 9);
    EXPECT_EQ(ChainCounts(error), (Counts{1, 1}));
}

// A record of many parameters finds them through an index: every name its own
// value in its own form, the first of two equal names, nothing for a name it
// lacks, and the same in a clone that outlives the original.
TEST(MakeError, ManyParametersAreEachFoundByName) {
    for (const std::size_t count : {std::size_t{8}, std::size_t{9}, std::size_t{1000}}) {
        SCOPED_TRACE(count);
        std::vector<Common::ErrorParam> params;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = "p" + std::to_string(i);
            // The forms rotate, so p0 is narrow, p1 wide and p2 a number. Narrow texts and numbers
            // contain their index, so a lookup that lands on the wrong entry shows.
            switch (i % 3) {
                case 0: params.push_back({name, std::string("narrow " + std::to_string(i))}); break;
                case 1: params.push_back({name, std::u16string(u"wide")}); break;
                default: params.push_back({name, static_cast<std::int64_t>(i)}); break;
            }
        }
        // The duplicate comes last and in the same form as the first p0, so only the order tells
        // them apart. It also makes the real sizes 9, 10 and 1001.
        params.push_back({"p0", std::string("second p0")});
        Common::Error error = Common::MakeError(1, u"", params);
        const Common::Error clone(Node(error).ops->Clone(error.Head()));
        // The original is gone before any lookup, so the clone's index and texts must be its own
        // and not point into the original's storage.
        error = Common::Error();

        const Common::ErrorNode& node = Node(clone);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = "p" + std::to_string(i);
            const char* const narrow = node.ops->GetAnsiParam(&node, name.c_str());
            const char16_t* const wide = node.ops->GetWideParam(&node, name.c_str());
            switch (i % 3) {
                case 0:
                    // The ASSERT ends the test here, as building a string from a null pointer on
                    // the next line would be undefined.
                    ASSERT_NE(narrow, nullptr) << name;
                    EXPECT_EQ(std::string(narrow), "narrow " + std::to_string(i));
                    EXPECT_EQ(wide, nullptr) << name;
                    break;
                case 1:
                    EXPECT_EQ(narrow, nullptr) << name;
                    ASSERT_NE(wide, nullptr) << name;
                    EXPECT_EQ(std::u16string(wide), u"wide");
                    break;
                default:
                    EXPECT_EQ(narrow, nullptr) << name;
                    EXPECT_EQ(wide, nullptr) << name;
                    EXPECT_EQ(node.ops->GetIntParam(&node, name.c_str()), static_cast<std::int64_t>(i));
                    break;
            }
        }
        EXPECT_STREQ(node.ops->GetAnsiParam(&node, "p0"), "narrow 0");
        // Near misses of real names: empty, a bare prefix, another letter case and a trailing
        // space. A lookup must match the whole name exactly.
        for (const char* missing : {"", "p", "P1", "p1 ", "missing"}) {
            EXPECT_EQ(node.ops->GetAnsiParam(&node, missing), nullptr) << missing;
            EXPECT_EQ(node.ops->GetWideParam(&node, missing), nullptr) << missing;
            EXPECT_EQ(node.ops->GetIntParam(&node, missing), 0) << missing;
        }
    }
}

}  // namespace
