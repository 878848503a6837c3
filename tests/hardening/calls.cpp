/*
 * Supplies the two tables that the hardening tests cross: ways to run the library and inputs to
 * run it with. A test builds an Inputs through a case's `make`, copies its starting record and
 * link with FreshOutputs, runs an operation on that copy and compares it with a reference through
 * SameOutputs. The Inputs stay const during a call, so one of them can serve many calls, even from
 * several threads at once.
 */
#include "calls.h"

#include <cstdint>
#include <utility>

#include "common/error_record.h"
#include "link/error_link.h"
#include "link/raw_info_link.h"
#include "support/link_fixtures.h"

namespace KbLinkHardening {
namespace {

bool SameErrors(const std::vector<KbLink::ErrorEntry>& a, const std::vector<KbLink::ErrorEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].code != b[i].code || a[i].extra != b[i].extra) {
            return false;
        }
    }
    return true;
}

KbLink::ProductProperty Product() {
    KbLink::ProductProperty product;
    product.versionMajor = 12;
    product.versionMinor = 5;
    product.versionBuild = 4021;
    product.productText = "Studio with a name long enough for its own storage";
    product.productNumber = 7;
    product.productExtraText = "an extra text long enough for its own storage";
    return product;
}

// A record as a caller stores it: one key of its own, earlier codes and a log.
KbLink::RawInfo Record(std::size_t logUnits) {
    KbLink::RawInfo record;
    record.fields = {{3, "10.0.19045"}, {40, "a key of the caller's own"}};
    // The text names the same codes in the same order as the entries below: 5, then 2.
    record.codes = "0x00000005+0x00000002";
    record.errors = {{0, 5}, {0, 2}};
    for (std::size_t i = 0; i < logUnits; ++i) {
        record.log += static_cast<char16_t>(u'a' + i % 26);
    }
    return record;
}

Inputs SmallInputs() {
    Inputs inputs;
    // The allocation test searches freed blocks for "was not found in the folder", so a
    // description without those words would leave that search nothing to find from this text.
    inputs.error = Common::MakeError(
        0x80070002u, u"The file \u00E9t\u00E9.txt was not found in the folder it was expected in",
        {{"path", std::string("C:\\Users\\someone\\Documents\\\u00e9t\u00e9.txt")},
         {"user", std::u16string(u"\u20AC someone with a long enough name")},
         {"size", std::int64_t{-2}}},
        Common::MakeError(2, u"inner", {{"n", std::int64_t{1}}}, Common::SuccessError, 0xBEEF), 0x1'0000'0001u);
    inputs.product = Product();
    inputs.record = Record(40);
    inputs.linkStart = "text already in the link, long enough for its own storage";
    return inputs;
}

Inputs BeyondAreaInputs() {
    Inputs inputs;
    // Each U+00E9 takes two bytes in UTF-8, so 1200 units become 2400 bytes; the inner run of x
    // contains the 32 in a row that the allocation test looks for.
    inputs.error = Common::MakeError(5, std::u16string(1200, u'\u00E9'), {{"file", std::string(300, 'f')}},
                                     Common::MakeError(2, std::u16string(600, u'x')));
    inputs.product = Product();
    inputs.record = Record(1500);
    inputs.linkStart = "start";
    return inputs;
}

Inputs NoErrorInputs() {
    Inputs inputs;
    inputs.product = Product();
    return inputs;
}

}  // namespace

Outputs FreshOutputs(const Inputs& inputs) { return {inputs.record, inputs.linkStart}; }

bool SameOutputs(const Outputs& a, const Outputs& b) {
    return a.link == b.link && a.info.fields == b.info.fields && a.info.codes == b.info.codes &&
           SameErrors(a.info.errors, b.info.errors) && a.info.log == b.info.log;
}

// The order matters: the concurrency test takes the first three entries as the exported
// operations. The last field tells the allocation test whether to expect an empty link after a
// failure.
const NamedOperation kOperations[6] = {
    {"GetLinkByError",
     [](const Inputs& in, Outputs& out) { KbLink::GetLinkByError(in.error, out.link, in.product); }, true},
    {"GetRawInfoByError",
     [](const Inputs& in, Outputs& out) { KbLink::GetRawInfoByError(in.error, out.info, in.product); }, false},
    {"GetLinkByRawInfo", [](const Inputs& in, Outputs& out) { KbLink::GetLinkByRawInfo(out.info, out.link, in.product); }, true},
    {"BuildLinkByError",
     [](const Inputs& in, Outputs& out) {
         KbLink::BuildLinkByError(in.error, out.link, in.product, FixedMachineFields(), KbLinkTest::TestModulePath);
     },
     true},
    {"CaptureRawInfo",
     [](const Inputs& in, Outputs& out) {
         KbLink::CaptureRawInfo(in.error, out.info, in.product, FixedMachineFields());
     },
     false},
    {"BuildLinkByRawInfo",
     [](const Inputs& in, Outputs& out) {
         // `info` is input and output: fields added from the machine map and the product stay in
         // it, so a second call on the same Outputs would start from another record.
         KbLink::BuildLinkByRawInfo(out.info, out.link, in.product, FixedMachineFields());
     },
     true},
};

const KbLink::FieldMap& FixedMachineFields() {
    // Built on the first call, whose allocations then include the map's; a test that counts
    // allocations has to run the operation once beforehand.
    static const KbLink::FieldMap fields{
        {1, "Windows"},
        {2, "64"},
        {3, "10.0.19045"},
        {4, "0x0409"},
        {12, "Example Firmware Works Ltd."},
        {13, "Workstation 5000 Series"},
        {14, "6B29FC40-CA47-4067-B31D-00DD010662DA"},
    };
    return fields;
}

const InputsCase kInputs[3] = {
    {"small", SmallInputs},
    {"beyond_area", BeyondAreaInputs},
    {"no_error", NoErrorInputs},
};

}  // namespace KbLinkHardening
