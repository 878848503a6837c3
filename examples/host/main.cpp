// A host application's use of kb_link: it makes an error, prints the link for
// it, captures the error into a record it could store beside its log, and later
// builds the link for that record, as another process reading the log would.
#include <cstdint>
#include <iostream>
#include <string>

#include "common/error_record.h"
#include "kb_link.h"

namespace {

KbLink::ProductProperty ThisProduct() {
    KbLink::ProductProperty product;
    product.versionMajor = 3;
    product.versionMinor = 2;
    product.versionBuild = 1187;
    product.productText = "Example host";
    product.productNumber = 7;
    product.productExtraText = "trial";
    return product;
}

// What a host meets in practice: a failed save, caused by a refused file.
Common::Error SaveFailed() {
    const Common::Error denied =
        Common::MakeError(0x00000005, u"Access is denied.", {{"path", std::u16string(u"C:\\Reports\\May.txt")}});
    return Common::MakeError(0x0000001A, u"The report could not be saved.",
                             {{"attempt", std::int64_t{2}}, {"format", std::string("text")}}, denied);
}

}  // namespace

int main() {
    const KbLink::ProductProperty product = ThisProduct();
    const Common::Error error = SaveFailed();

    std::string link;
    KbLink::GetLinkByError(error, link, product);
    std::cout << "link for the error:  " << link << '\n';

    // The record holds the machine, the product and the codes, but not the
    // descriptions: it is what the host keeps.
    KbLink::RawInfo record;
    KbLink::GetRawInfoByError(error, record, product);
    std::cout << "captured codes:      " << record.codes << '\n';

    // Later, from the stored record and the log text of the time.
    record.log = u"Saving May.txt failed after 2 attempts.";
    std::string replayed;
    KbLink::GetLinkByRawInfo(record, replayed, product);
    std::cout << "link for the record: " << replayed << '\n';
}
