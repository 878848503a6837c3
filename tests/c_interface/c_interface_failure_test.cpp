// Allocation failure inside the C interface: every allocation a function makes
// fails in turn, the first, then the second, and so on until the call runs
// through. Each time the function answers KB_LINK_ERROR_NO_MEMORY and says so
// in kb_link_last_error, the heap holds exactly what it held before and the
// caller's outputs are untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>

#include "c_chains.h"
#include "counting_heap.h"
#include "kb_link.h"
#include "kb_link_c.h"
#include "raw_info_json.h"

namespace {

namespace Heap = KbLinkHardening::Heap;

// A call of one function on outputs of its own; `undo` frees what a
// successful call returned, `outputsUntouched` checks them after a failed one.
struct Call {
    std::function<kb_link_status()> run;
    std::function<bool()> outputsUntouched;
    std::function<void()> undo;
};

struct NamedCall {
    const char* name;
    std::function<Call()> make;
};

// The chain with every kind of parameter, and the record it captures.
const KbLinkCTest::CChain& FullChain() { return KbLinkCTest::Chains().at(2); }
const kb_link_product kProduct = KbLinkCTest::FullProduct();

std::string StoredRecord() {
    KbLink::RawInfo info;
    KbLink::GetRawInfoByError(KbLinkCTest::ToCxxError(FullChain()), info, KbLinkCTest::ToCxxProduct(kProduct));
    info.log = u"stored log";
    return KbLinkRecord::WriteRawInfo(info);
}

kb_link_raw_info* LoadRecord(const std::string& json) {
    kb_link_raw_info* info = nullptr;
    EXPECT_EQ(kb_link_raw_info_load(json.data(), json.size(), &info), KB_LINK_OK);
    return info;
}

std::string SaveRecord(const kb_link_raw_info* info) {
    char* json = nullptr;
    EXPECT_EQ(kb_link_raw_info_save(info, &json), KB_LINK_OK);
    std::string copy = json != nullptr ? json : "";
    kb_link_free(json);
    return copy;
}

// Outputs start as a pointer no call can return, so that a write shows.
char gUnset;
char* const kUnsetText = &gUnset;
kb_link_raw_info* const kUnsetInfo = reinterpret_cast<kb_link_raw_info*>(&gUnset);

Call TextCall(std::function<kb_link_status(char**)> run) {
    auto text = std::make_shared<char*>(kUnsetText);
    return {[run, text] { return run(text.get()); }, [text] { return *text == kUnsetText; },
            [text] { kb_link_free(*text); }};
}

Call RecordCall(std::function<kb_link_status(kb_link_raw_info**)> run) {
    auto info = std::make_shared<kb_link_raw_info*>(kUnsetInfo);
    return {[run, info] { return run(info.get()); }, [info] { return *info == kUnsetInfo; },
            [info] { kb_link_raw_info_free(*info); }};
}

// The record is filled in only on success: a failed call leaves it as stored.
Call LinkByRawInfoCall() {
    auto record = std::shared_ptr<kb_link_raw_info>(LoadRecord(StoredRecord()), kb_link_raw_info_free);
    const std::string before = SaveRecord(record.get());
    Call call = TextCall([record](char** link) {
        static const std::uint16_t log[] = {u'n', 0, u'w'};
        return kb_link_link_by_raw_info(record.get(), log, 3, &kProduct, link);
    });
    auto textUntouched = call.outputsUntouched;
    call.outputsUntouched = [textUntouched, record, before] {
        return textUntouched() && SaveRecord(record.get()) == before;
    };
    return call;
}

const NamedCall kCalls[] = {
    {"link_by_error",
     [] {
         return TextCall([](char** link) {
             return kb_link_link_by_error(FullChain().data(), FullChain().records.size(), &kProduct, link);
         });
     }},
    // Too large for the view's own room: its records take a block of their own.
    {"link_by_error_large_chain",
     [] {
         const KbLinkCTest::CChain& chain = KbLinkCTest::Chains().back();
         return TextCall([&chain](char** link) {
             return kb_link_link_by_error(chain.data(), chain.records.size(), &kProduct, link);
         });
     }},
    {"capture",
     [] {
         return RecordCall([](kb_link_raw_info** info) {
             return kb_link_capture(FullChain().data(), FullChain().records.size(), &kProduct, info);
         });
     }},
    {"link_by_raw_info", LinkByRawInfoCall},
    {"raw_info_save",
     [] {
         auto record = std::shared_ptr<kb_link_raw_info>(LoadRecord(StoredRecord()), kb_link_raw_info_free);
         return TextCall([record](char** json) { return kb_link_raw_info_save(record.get(), json); });
     }},
    {"raw_info_load",
     [] {
         auto json = std::make_shared<std::string>(StoredRecord());
         return RecordCall([json](kb_link_raw_info** info) {
             return kb_link_raw_info_load(json->data(), json->size(), info);
         });
     }},
};

class CInterfaceAllocationFailure : public testing::TestWithParam<NamedCall> {};

TEST_P(CInterfaceAllocationFailure, EachAllocationFailsInTurnAndLeavesNothingBehind) {
    // The first call also settles whatever is built on first use.
    Call first = GetParam().make();
    ASSERT_EQ(first.run(), KB_LINK_OK);
    first.undo();

    std::int64_t failed = 0;
    for (;; ++failed) {
        ASSERT_LT(failed, 10000) << "the call never ran through";
        Call call = GetParam().make();
        const Heap::Live before = Heap::LiveBlocks();
        Heap::FailAt(failed);
        const kb_link_status status = call.run();
        if (!Heap::StopFailing()) {
            ASSERT_EQ(status, KB_LINK_OK) << "no allocation failed, yet the call answered " << status;
            EXPECT_EQ(kb_link_last_error(), nullptr);
            call.undo();
            break;
        }
        ASSERT_EQ(status, KB_LINK_ERROR_NO_MEMORY) << "allocation " << failed;
        EXPECT_EQ(Heap::LiveBlocks(), before) << "allocation " << failed << " failed and left blocks behind";
        // Saying why takes no memory, so the reason is there whichever allocation failed.
        const std::string reason = kb_link_last_error() != nullptr ? kb_link_last_error() : "(null)";
        EXPECT_EQ(reason.rfind("kb_link_", 0), 0u) << reason;
        EXPECT_NE(reason.find(": out of memory"), std::string::npos) << "allocation " << failed << ": " << reason;
        EXPECT_TRUE(call.outputsUntouched()) << "allocation " << failed;
    }
    EXPECT_GT(failed, 0) << "the call allocates nothing, so nothing was tried";
    std::cout << GetParam().name << ": " << failed << " allocation points failed\n";
}

INSTANTIATE_TEST_SUITE_P(EveryFunction, CInterfaceAllocationFailure, testing::ValuesIn(kCalls),
                         [](const testing::TestParamInfo<NamedCall>& info) { return std::string(info.param.name); });

}  // namespace
