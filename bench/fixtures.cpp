/*
 * Supplies fixed machine facts and a record whose query text comes close to a wanted length. The
 * record is first completed by building a link from it, then measured without a log, and the room
 * left over is filled with log text.
 */
#include "fixtures.h"

#include <stdexcept>
#include <string>

#include "fields/field_keys.h"
#include "link/raw_info_link.h"

namespace KbLinkBench {
namespace {

std::u16string LogOf(std::size_t units) {
    static const char16_t kLine[] = u"2024-05-17 10:42:13.118 [worker-3] open project: access denied; retrying\n";
    std::u16string log;
    while (log.size() < units) log += kLine;
    log.resize(units);
    return log;
}

}  // namespace

std::size_t QueryLengthOf(const KbLink::RawInfo& info) {
    std::size_t length = 0;
    // A record is key="value"; so it adds the key's digits and 4 signs: 5="a"; counts 1 + 4 + 1 =
    // 6. Empty values add nothing.
    auto record = [&length](KbLink::FieldKey key, std::size_t valueLength) {
        if (valueLength != 0) length += std::to_string(key).size() + 4 + valueLength;
    };
    for (const auto& [key, value] : info.fields) record(key, value.size());
    // Codes already among the fields were counted by the loop above.
    if (info.fields.count(KbLink::KeyErrorCodes) == 0) record(KbLink::KeyErrorCodes, info.codes.size());
    // Two bytes per unit in padded base64: 100 units are 200 bytes, 67 groups, 268 characters.
    record(KbLink::KeyLogText, (2 * info.log.size() + 2) / 3 * 4);
    return length;
}

const KbLink::FieldMap& FixedMachineFields() {
    static const KbLink::FieldMap fields{
        {KbLink::KeyOsName, "Windows"},
        {KbLink::KeyOsBitness, "64"},
        {KbLink::KeyOsVersion, "10.0.19045"},
        {KbLink::KeyUiLanguage, "0x0409"},
        {KbLink::KeyBiosManufacturer, "Dell Inc."},
        {KbLink::KeyBiosProductName, "OptiPlex 7090"},
        {KbLink::KeyInstanceId, "6B29FC40-CA47-4067-B31D-00DD010662DA"},
    };
    return fields;
}

KbLink::RawInfo RecordForQueryOf(std::size_t queryLength) {
    KbLink::RawInfo info;
    info.codes = "0x8007000E+0x80070005+0x00000002";
    info.errors = {{0, 0x8007000E}, {0, 0x80070005}, {0, 0x00000002}};
    // One call fills in every key it would ever insert; later calls insert none.
    std::string scratch;
    KbLink::BuildLinkByRawInfo(info, scratch, FixedProduct(), FixedMachineFields());

    const std::size_t base = QueryLengthOf(info);
    // The 6 is the log record's frame and the 4 its smallest base64 group; a shorter length could
    // make the unsigned subtraction below wrap around.
    if (base + 6 + 4 > queryLength) throw std::invalid_argument("query length too small for the record");
    // The key-19 record of n units takes 6 + 4 * ceil(2n / 3) bytes.
    const std::size_t valueRoom = queryLength - base - 6;
    // Rounds down at each division: room for 300 characters is 75 groups, 225 bytes, 112 units,
    // which encode to 300 again.
    info.log = LogOf(valueRoom / 4 * 3 / 2);
    if (QueryLengthOf(info) > queryLength) throw std::logic_error("log sized wrongly");
    return info;
}

}  // namespace KbLinkBench
