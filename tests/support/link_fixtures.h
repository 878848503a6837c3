// The machine facts and the product that the link tests run with.
#ifndef KB_LINK_TESTS_SUPPORT_LINK_FIXTURES_H
#define KB_LINK_TESTS_SUPPORT_LINK_FIXTURES_H

#include <string>
#include <string_view>

#include "fields/field_keys.h"
#include "kb_link.h"

namespace KbLinkTest {

// Fixed, so that links made in tests do not depend on the machine they run on.
inline const KbLink::FieldMap kTestMachine{
    {KbLink::KeyOsName, "Linux"},
    {KbLink::KeyOsBitness, "64"},
    {KbLink::KeyUiLanguage, "0x0409"},
    {KbLink::KeyInstanceId, "6B29FC40-CA47-4067-B31D-00DD010662DA"},
};

// The library's file as the error blob of a test link names it.
inline std::u16string_view TestModulePath() { return u"C:\\Program Files\\Studio\\kb_link.dll"; }
inline constexpr const char* kTestModulePathUtf8 = "C:\\Program Files\\Studio\\kb_link.dll";

inline KbLink::ProductProperty TestProduct() {
    KbLink::ProductProperty product;
    product.versionMajor = 12;
    product.versionMinor = 5;
    product.versionBuild = 4021;
    product.productText = "Studio";
    product.productNumber = 7;
    product.productExtraText = "trial";
    return product;
}

}  // namespace KbLinkTest

#endif  // KB_LINK_TESTS_SUPPORT_LINK_FIXTURES_H
