// The firmware names over a stand-in for RegQueryValueExA that answers as the
// registry does: ERROR_MORE_DATA when the value does not fit the caller's buffer,
// otherwise the stored bytes exactly as they are. scripts/test-windows.sh checks
// the same rules against Wine's live registry.
#include "platform/windows/firmware_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct StoredValue {
    LONG status = ERROR_SUCCESS;
    DWORD type = REG_SZ;
    std::string bytes;
};

struct Call {
    std::string name;
    DWORD sizeIn;
    DWORD typeIn;
};

std::map<std::string, StoredValue> gValues;
std::vector<Call> gCalls;

LONG WINAPI StandInQuery(HKEY, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    gCalls.push_back({name, *size, *type});
    const auto found = gValues.find(name);
    if (found == gValues.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    const StoredValue& value = found->second;
    if (value.status != ERROR_SUCCESS) {
        return value.status;
    }
    *type = value.type;
    const DWORD needed = static_cast<DWORD>(value.bytes.size());
    if (needed > *size) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.bytes.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

std::string Text(std::size_t length) { return std::string(length, 'M'); }
std::string WithZero(std::string text) { return text + '\0'; }

KbLink::Platform::FirmwareNames Read(const StoredValue& manufacturer, const StoredValue& productName) {
    gValues = {{"SystemManufacturer", manufacturer}, {"SystemProductName", productName}};
    gCalls.clear();
    return KbLink::Platform::ReadFirmwareNames(nullptr, StandInQuery);
}

// The product name is "abc" stored without its zero throughout, so each case also
// shows that it is read from the shared buffer without what the manufacturer left.
TEST(FirmwareNames, ManufacturerValuesOfEveryTypeAndSize) {
    const StoredValue abcWithoutZero{ERROR_SUCCESS, REG_SZ, "abc"};
    const struct {
        const char* name;
        StoredValue manufacturer;
        std::string expected;
    } cases[] = {
        {"StringWithItsZero", {ERROR_SUCCESS, REG_SZ, WithZero("Contoso Ltd")}, "Contoso Ltd"},
        {"TextEndsAtItsFirstZero", {ERROR_SUCCESS, REG_SZ, std::string("ab\0cd", 5)}, "ab"},
        {"ExpandString", {ERROR_SUCCESS, REG_EXPAND_SZ, WithZero("Contoso Ltd")}, ""},
        {"MultiString", {ERROR_SUCCESS, REG_MULTI_SZ, WithZero(WithZero("Contoso Ltd"))}, ""},
        {"Binary", {ERROR_SUCCESS, REG_BINARY, "Contoso Ltd"}, ""},
        {"Empty", {ERROR_SUCCESS, REG_SZ, ""}, ""},
        {"Missing", {ERROR_FILE_NOT_FOUND, REG_SZ, ""}, ""},
        {"AccessDenied", {ERROR_ACCESS_DENIED, REG_SZ, ""}, ""},
        {"255BytesWithoutZero", {ERROR_SUCCESS, REG_SZ, Text(255)}, Text(255)},
        {"255BytesAndZero", {ERROR_SUCCESS, REG_SZ, WithZero(Text(255))}, Text(255)},
        {"256BytesWithoutZero", {ERROR_SUCCESS, REG_SZ, Text(256)}, Text(256)},
        {"256BytesAndZero", {ERROR_SUCCESS, REG_SZ, WithZero(Text(256))}, ""},
        {"257Bytes", {ERROR_SUCCESS, REG_SZ, Text(257)}, ""},
        {"300Bytes", {ERROR_SUCCESS, REG_SZ, Text(300)}, ""},
    };
    for (const auto& c : cases) {
        const KbLink::Platform::FirmwareNames names = Read(c.manufacturer, abcWithoutZero);
        EXPECT_EQ(names.manufacturer, c.expected) << c.name;
        EXPECT_EQ(names.productName, "abc") << c.name;
        // Each query starts from the whole buffer and no type.
        ASSERT_EQ(gCalls.size(), 2u) << c.name;
        for (const Call& call : gCalls) {
            EXPECT_EQ(call.sizeIn, KbLink::Platform::FirmwareBufferSize) << c.name << ", " << call.name;
            EXPECT_EQ(call.typeIn, 0u) << c.name << ", " << call.name;
        }
    }
}

TEST(FirmwareNames, ProductNameFollowsTheSameRules) {
    const StoredValue maker{ERROR_SUCCESS, REG_SZ, WithZero("Maker")};
    EXPECT_EQ(Read(maker, {ERROR_SUCCESS, REG_SZ, WithZero("Model")}).productName, "Model");
    EXPECT_EQ(Read(maker, {ERROR_SUCCESS, REG_EXPAND_SZ, WithZero("Model")}).productName, "");
    EXPECT_EQ(Read(maker, {ERROR_SUCCESS, REG_SZ, WithZero(Text(256))}).productName, "");
    EXPECT_EQ(Read(maker, {ERROR_FILE_NOT_FOUND, REG_SZ, ""}).productName, "");
}

}  // namespace
