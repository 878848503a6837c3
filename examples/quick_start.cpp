// The README's quick start, built with the examples so that it keeps compiling.
#include <iostream>
#include <string>

#include "common/error_record.h"  // Common::MakeError: a ready kind of error record
#include "kb_link.h"

int main() {
    KbLink::ProductProperty product;
    product.versionMajor = 3;
    product.productText = "Example";
    const Common::Error error = Common::MakeError(0x1A, u"The report could not be saved.");

    std::string link;
    KbLink::GetLinkByError(error, link, product);  // the link, at once
    std::cout << link << '\n';

    KbLink::RawInfo record;
    KbLink::GetRawInfoByError(error, record, product);  // capture: store it beside the log
    record.log = u"Saving May.txt failed.";
    std::string replayed;  // starts empty: text already in it would be encrypted too
    KbLink::GetLinkByRawInfo(record, replayed, product);  // replay, later or elsewhere
    std::cout << replayed << '\n';
}
