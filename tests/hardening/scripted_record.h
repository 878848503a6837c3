// A kind of error record for the hardening tests: the name list is handed out as
// given, each name has its own answers from the three getters (either text getter
// may return null), lookups are by map so that long lists stay cheap for the host,
// and a shared plan can make one operation throw at its Nth call.
#ifndef KB_LINK_TESTS_HARDENING_SCRIPTED_RECORD_H
#define KB_LINK_TESTS_HARDENING_SCRIPTED_RECORD_H

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/error.h"

namespace KbLinkHardening {

enum class HostOp { GetText, GetParamNames, GetAnsiParam, GetWideParam, GetIntParam };

inline constexpr HostOp kHostOps[] = {HostOp::GetText, HostOp::GetParamNames, HostOp::GetAnsiParam,
                                      HostOp::GetWideParam, HostOp::GetIntParam};

const char* HostOpName(HostOp op);

// What a planned throw raises.
struct HostThrow : std::runtime_error {
    HostThrow() : std::runtime_error("host operation threw") {}
};

// Counts the calls of one operation over every record that shares the plan and
// throws at call number `throwAt` (1: the first; 0: never).
struct ThrowPlan {
    HostOp op = HostOp::GetText;
    long throwAt = 0;
    long calls = 0;
    bool threw = false;

    void Tick(HostOp called);
};

// The getters' answers for one name. A name that is not in the map reads as null,
// null and 0.
struct ScriptedValue {
    std::optional<std::string> narrow;
    std::optional<std::u16string> wide;
    std::int64_t number = 0;
};

struct ScriptedContent {
    std::uint32_t code = 0;
    std::uint64_t extra = 0;
    std::u16string text;
    std::string names;  // exactly what GetParamNames returns
    std::map<std::string, ScriptedValue> values;
};

// A record with count 1 holding its own reference to `cause`'s head. Its operations
// report to `plan` when one is given; each destroyed record adds one to
// `*destroyed` when that is given.
Common::Error MakeScriptedError(ScriptedContent content, const Common::Error& cause = Common::SuccessError,
                                ThrowPlan* plan = nullptr, long* destroyed = nullptr);

inline ScriptedValue Narrow(std::string text) { return {std::move(text), std::nullopt, 0}; }
inline ScriptedValue Wide(std::u16string text) { return {std::nullopt, std::move(text), 0}; }
inline ScriptedValue Number(std::int64_t value) { return {std::nullopt, std::nullopt, value}; }

}  // namespace KbLinkHardening

#endif  // KB_LINK_TESTS_HARDENING_SCRIPTED_RECORD_H
