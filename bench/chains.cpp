/*
 * Makes the benchmark inputs from constants and arguments alone, with no clock or random source,
 * so that repeated runs work on equal data. Error chains grow from the root cause outwards, each
 * new record taking the chain so far as its cause. The block count instead reads a captured
 * record, to give a floor for its heap use.
 */
#include "chains.h"

#include <cstdint>
#include <string>

#include "common/error_record.h"

namespace KbLinkBench {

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
    // Starts at 1 because the root is already a record, so 0 and 1 both give one record. With 24,
    // the outermost has code 0x80040017 and item 1023.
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
    // 7919 % 90 is 89, so each character is one below the last, from '.' down to '!', then on from
    // 'z'.
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('!' + (i * 7919 + 13) % 90);
    return text;
}

double BlocksTheRecordHolds(const KbLink::RawInfo& info) {
    // What an empty string can hold without a heap block: where that is 15, only values of 16 or
    // more add one.
    const std::size_t inlineCapacity = std::string().capacity();
    std::size_t blocks = info.fields.size();
    for (const auto& entry : info.fields) blocks += entry.second.size() > inlineCapacity ? 1 : 0;
    blocks += info.codes.size() > inlineCapacity ? 1 : 0;
    blocks += info.errors.empty() ? 0 : 1;
    return static_cast<double>(blocks);
}

}  // namespace KbLinkBench
