// Host operations that throw: GetText, GetParamNames, GetAnsiParam, GetWideParam and
// GetIntParam each throw at their first call, then at their second, and so on until
// the operation runs through. The exception reaches the caller unchanged, with the
// same guarantees as an allocation failure.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "baseline.h"
#include "calls.h"
#include "scripted_record.h"

namespace {

using KbLinkHardening::Baseline;
using KbLinkHardening::FreshOutputs;
using KbLinkHardening::HostOp;
using KbLinkHardening::HostOpName;
using KbLinkHardening::HostThrow;
using KbLinkHardening::Inputs;
using KbLinkHardening::NamedOperation;
using KbLinkHardening::Outputs;
using KbLinkHardening::ScriptedContent;
using KbLinkHardening::ThrowPlan;

// Three records sharing `plan`. Between them they reach every operation more than
// once: a text getter answering for each kind of value, both text getters null for
// "count", both answering for "both", empty names, and a record with code 0 inside
// the chain, which the blob writer still reads.
Inputs ScriptedInputs(ThrowPlan* plan) {
    using KbLinkHardening::Narrow;
    using KbLinkHardening::Number;
    using KbLinkHardening::Wide;
    ScriptedContent tail{2, 0xBEEF, u"tail \xD83D\xDE00 \xDC00 lone", "", {}};
    ScriptedContent middle{0, 0, u"middle", ",path,,count,", {{"path", Narrow("a.txt")}, {"count", Number(3)}}};
    ScriptedContent head{5, 1, u"head \u00E9", "file,user,both,size",
                      {{"file", Narrow("C:\\data\\file.txt")},
                       {"user", Wide(u"\u20AC someone")},
                       {"both", {std::string("narrow wins"), std::u16string(u"wide loses"), 9}},
                       {"size", Number(-2)}}};
    Inputs inputs;
    inputs.error = KbLinkHardening::MakeScriptedError(
        head, KbLinkHardening::MakeScriptedError(middle, KbLinkHardening::MakeScriptedError(tail, {}, plan), plan),
        plan);
    inputs.product.productText = "Studio";
    inputs.product.productExtraText = "trial";
    inputs.record.log = u"log";
    inputs.linkStart = "old";
    return inputs;
}

// The operations that describe the records and so call the host at all.
std::vector<NamedOperation> DescribingOperations() {
    std::vector<NamedOperation> operations;
    for (const NamedOperation& operation : KbLinkHardening::kOperations) {
        if (std::string(operation.name).find("LinkByError") != std::string::npos) {
            operations.push_back(operation);
        }
    }
    return operations;
}

class HostThrows : public testing::TestWithParam<NamedOperation> {};

TEST_P(HostThrows, EachCallOfEachHostOperationThrowsInTurn) {
    const NamedOperation& operation = GetParam();
    ThrowPlan plan;
    const Inputs inputs = ScriptedInputs(&plan);
    Outputs reference = FreshOutputs(inputs);
    operation.run(inputs, reference);

    for (const HostOp op : KbLinkHardening::kHostOps) {
        long throwAt = 1;
        for (;; ++throwAt) {
            plan = ThrowPlan{op, throwAt};
            const Baseline baseline(inputs.error);
            bool reachedCaller = false;
            bool otherException = false;
            {
                Outputs outputs = FreshOutputs(inputs);
                try {
                    operation.run(inputs, outputs);
                } catch (const HostThrow&) {
                    reachedCaller = true;
                } catch (...) {
                    otherException = true;
                }
                if (plan.threw) {
                    EXPECT_EQ(outputs.link, "") << HostOpName(op) << " call " << throwAt;
                } else {
                    EXPECT_TRUE(KbLinkHardening::SameOutputs(outputs, reference)) << "the call that ran through";
                }
            }
            baseline.ExpectRestored(inputs.error, throwAt);
            EXPECT_FALSE(otherException) << HostOpName(op) << " call " << throwAt;
            EXPECT_EQ(reachedCaller, plan.threw) << HostOpName(op) << " call " << throwAt;
            if (!plan.threw || HasFailure()) {
                break;
            }
        }
        const long points = throwAt - 1;
        EXPECT_EQ(plan.calls, points) << HostOpName(op) << ": the call that ran through made other calls";
        RecordProperty(HostOpName(op), static_cast<int>(points));
        std::cout << "[ points   ] " << operation.name << ", " << HostOpName(op) << ": " << points
                  << " throw points tried\n";
    }
}

INSTANTIATE_TEST_SUITE_P(LinkByError, HostThrows, testing::ValuesIn(DescribingOperations()),
                         [](const testing::TestParamInfo<NamedOperation>& info) { return info.param.name; });

// Only the link by error describes the records, and it reaches every host operation
// with these inputs, so the sweep above leaves none out. The capture reads codes and
// companion values straight from the nodes, and the stored-record link has no error.
TEST(HostThrows, OnlyTheLinkByErrorAsksTheHost) {
    const std::vector<NamedOperation> describing = DescribingOperations();
    for (const NamedOperation& operation : KbLinkHardening::kOperations) {
        bool describes = false;
        for (const NamedOperation& other : describing) {
            describes = describes || other.run == operation.run;
        }
        for (const HostOp op : KbLinkHardening::kHostOps) {
            ThrowPlan plan{op, 0};
            const Inputs inputs = ScriptedInputs(&plan);
            Outputs outputs = FreshOutputs(inputs);
            operation.run(inputs, outputs);
            EXPECT_EQ(plan.calls > 0, describes) << operation.name << ", " << HostOpName(op);
        }
    }
}

}  // namespace
