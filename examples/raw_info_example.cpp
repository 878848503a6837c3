// Prints the link for a stored record, as a host application would build it.
#include <iostream>

#include "kb_link.h"

int main() {
    KbLink::RawInfo info;
    info.codes = "0x0000001A+0x00000005";
    info.log = u"Disk is full";

    KbLink::ProductProperty product;
    product.versionMajor = 12;
    product.versionMinor = 5;
    product.versionBuild = 4021;
    product.productText = "Example";
    product.productNumber = 1;

    std::string link;
    KbLink::GetLinkByRawInfo(info, link, product);
    std::cout << link << '\n';
}
