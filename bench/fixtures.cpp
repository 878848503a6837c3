#include "fixtures.h"

#include <stdexcept>
#include <string>

#include "common/error_record.h"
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
    auto record = [&length](KbLink::FieldKey key, std::size_t valueLength) {
        if (valueLength != 0) length += std::to_string(key).size() + 4 + valueLength;
    };
    for (const auto& [key, value] : info.fields) record(key, value.size());
    if (info.fields.count(KbLink::KeyErrorCodes) == 0) record(KbLink::KeyErrorCodes, info.codes.size());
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

const KbLink::ProductProperty& FixedProduct() {
    static const KbLink::ProductProperty product = [] {
        KbLink::ProductProperty p;
        p.versionMajor = 12;
        p.versionMinor = 5;
        p.versionBuild = 4021;
        p.productText = "Studio Professional";
        p.productNumber = 1207;
        p.productExtraText = "trial; seat 3 of 5";
        return p;
    }();
    return product;
}

KbLink::RawInfo RecordForQueryOf(std::size_t queryLength) {
    KbLink::RawInfo info;
    info.codes = "0x8007000E+0x80070005+0x00000002";
    info.errors = {{0, 0x8007000E}, {0, 0x80070005}, {0, 0x00000002}};
    // One call fills in every key it would ever insert; later calls insert none.
    std::string scratch;
    KbLink::BuildLinkByRawInfo(info, scratch, FixedProduct(), FixedMachineFields());

    const std::size_t base = QueryLengthOf(info);
    if (base + 6 + 4 > queryLength) throw std::invalid_argument("query length too small for the record");
    // The key-19 record of n units takes 6 + 4 * ceil(2n / 3) bytes.
    const std::size_t valueRoom = queryLength - base - 6;
    info.log = LogOf(valueRoom / 4 * 3 / 2);
    if (QueryLengthOf(info) > queryLength) throw std::logic_error("log sized wrongly");
    return info;
}

Common::Error TypicalChain() {
    const Common::Error root = Common::MakeError(0x00000002, u"The system cannot find the file specified.");
    const Common::Error cause = Common::MakeError(0x80070005, u"Access to the project folder was denied.",
                                                  {{"operation", std::string("open-read")}}, root, 0x1F4);
    return Common::MakeError(0x8007000E, u"The project could not be opened.",
                             {{"path", std::u16string(u"C:\\Users\\Anna\\Documents\\Bridge Design.prj")},
                              {"attempt", std::int64_t{3}}},
                             cause, 0x0000000100000002);
}

Common::Error LongChain(std::size_t records) {
    Common::Error chain = Common::MakeError(0x00000002, u"The system cannot find the file specified.");
    for (std::size_t i = 1; i < records; ++i) {
        const std::string step = "step-" + std::to_string(i);
        chain = Common::MakeError(0x80040000 + static_cast<std::uint32_t>(i),
                                  u"A step of the import failed; the step before it reported the cause.",
                                  {{"stage", step}, {"item", std::int64_t(1000 + i)}}, chain, i);
    }
    return chain;
}

std::string TextOf(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('!' + (i * 7919 + 13) % 90);
    return text;
}

}  // namespace KbLinkBench
