// The chain view against records of the ready kind made from the same C
// records: every getter hands out the same thing, for names asked in any order
// and names the record lacks, and so does a clone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "c_chain.h"
#include "c_chains.h"
#include "common/error.h"

namespace {

std::u16string TextOf(const Common::ErrorNode& node) {
    std::u16string text = u"left over";
    node.ops->GetText(text, &node);
    return text;
}

std::string NarrowOf(const Common::ErrorNode& node, const char* name) {
    const char* text = node.ops->GetAnsiParam(&node, name);
    return text != nullptr ? "narrow:" + std::string(text) : "(null)";
}

std::u16string WideOf(const Common::ErrorNode& node, const char* name) {
    const char16_t* units = node.ops->GetWideParam(&node, name);
    return units != nullptr ? u"wide:" + std::u16string(units) : u"(null)";
}

// The names to ask for: the record's own, then one it lacks, first in order,
// then backwards, so that lookups that do not follow the list are tried too.
std::vector<std::string> NamesToAsk(const kb_link_error_record& record) {
    std::vector<std::string> names;
    for (std::size_t p = 0; p < record.param_count; ++p) {
        names.emplace_back(record.params[p].name);
    }
    names.emplace_back("missing");
    names.insert(names.end(), names.rbegin(), names.rend());
    return names;
}

void ExpectSameRecord(const Common::ErrorNode& view, const Common::ErrorNode& ready,
                      const kb_link_error_record& source) {
    EXPECT_EQ(view.code, ready.code);
    EXPECT_EQ(view.extra, ready.extra);
    EXPECT_EQ(TextOf(view), TextOf(ready));
    EXPECT_STREQ(view.ops->GetParamNames(&view), ready.ops->GetParamNames(&ready));
    for (const std::string& name : NamesToAsk(source)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(NarrowOf(view, name.c_str()), NarrowOf(ready, name.c_str()));
        EXPECT_EQ(WideOf(view, name.c_str()), WideOf(ready, name.c_str()));
        EXPECT_EQ(view.ops->GetIntParam(&view, name.c_str()), ready.ops->GetIntParam(&ready, name.c_str()));
    }
}

TEST(CChainView, HandsOutWhatTheReadyKindHandsOut) {
    for (const auto& chain : KbLinkCTest::Chains()) {
        SCOPED_TRACE(chain.name);
        const KbLinkC::ChainView view(chain.data(), chain.records.size());
        const Common::Error ready = KbLinkCTest::ToCxxError(chain);
        const Common::ErrorNode* v = view.Error().Head();
        const Common::ErrorNode* r = ready.Head();
        for (const kb_link_error_record& source : chain.records) {
            ASSERT_NE(v, nullptr);
            ASSERT_NE(r, nullptr);
            ExpectSameRecord(*v, *r, source);
            v = v->cause;
            r = r->cause;
        }
        EXPECT_EQ(v, nullptr);
        EXPECT_EQ(r, nullptr);
    }
}

// A clone may outlive the view and the host's records, so it owns copies.
TEST(CChainView, CloneOwnsItsRecordAndHasNoCause) {
    const auto& chain = KbLinkCTest::Chains().at(2);
    const Common::Error ready = KbLinkCTest::ToCxxError(chain);
    std::vector<Common::Error> clones;
    {
        const KbLinkC::ChainView view(chain.data(), chain.records.size());
        for (const Common::ErrorNode* v = view.Error().Head(); v != nullptr; v = v->cause) {
            clones.emplace_back(v->ops->Clone(v));
        }
    }
    ASSERT_EQ(clones.size(), chain.records.size());
    const Common::ErrorNode* r = ready.Head();
    for (std::size_t i = 0; i < clones.size(); ++i, r = r->cause) {
        SCOPED_TRACE(i);
        const Common::ErrorNode& clone = *clones[i].Head();
        EXPECT_EQ(clone.refCount, 1);
        EXPECT_EQ(clone.cause, nullptr);
        ExpectSameRecord(clone, *r, chain.records[i]);
    }
}

// References the library takes and releases leave the chain whole.
TEST(CChainView, ReferencesTakenAndReleasedLeaveTheChain) {
    const auto& chain = KbLinkCTest::Chains().at(2);
    const KbLinkC::ChainView view(chain.data(), chain.records.size());
    for (int i = 0; i < 3; ++i) {
        for (Common::Error current = view.Error(); current.IsPresent(); current = current.Cause()) {
        }
    }
    std::size_t records = 0;
    for (const Common::ErrorNode* v = view.Error().Head(); v != nullptr; v = v->cause) {
        EXPECT_EQ(v->refCount, 1);
        ++records;
    }
    EXPECT_EQ(records, chain.records.size());
}

TEST(CChainView, NoRecordsIsNoError) {
    const KbLinkC::ChainView view(nullptr, 0);
    EXPECT_EQ(view.Error().Head(), nullptr);
}

}  // namespace
