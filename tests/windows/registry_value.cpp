// Writes or deletes one registry value under HKEY_LOCAL_MACHINE with exactly the
// bytes given. `reg add` always ends a string with a zero and cannot store a
// REG_SZ without one, which is one of the firmware cases the library must read.
//
//   windows_registry_value set SUBKEY NAME TYPE DATA
//   windows_registry_value delete SUBKEY NAME
//   windows_registry_value size SUBKEY NAME    (prints the stored byte count)
//
// TYPE is REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ or REG_BINARY. DATA is text:CHARS
// (the characters' bytes, nothing added) or repeat:C:N (N times the character C).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool ParseType(const char* name, DWORD& type) {
    static const struct {
        const char* name;
        DWORD type;
    } kTypes[] = {{"REG_SZ", REG_SZ}, {"REG_EXPAND_SZ", REG_EXPAND_SZ}, {"REG_MULTI_SZ", REG_MULTI_SZ},
                  {"REG_BINARY", REG_BINARY}};
    for (const auto& entry : kTypes) {
        if (std::strcmp(entry.name, name) == 0) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

bool ParseData(const char* text, std::string& data) {
    if (std::strncmp(text, "text:", 5) == 0) {
        data = text + 5;
        return true;
    }
    if (std::strncmp(text, "repeat:", 7) == 0 && text[7] != '\0' && text[8] == ':') {
        const long count = std::strtol(text + 9, nullptr, 10);
        if (count > 0) {
            data.assign(static_cast<std::size_t>(count), text[7]);
            return true;
        }
    }
    return false;
}

int Set(const char* subkey, const char* name, DWORD type, const std::string& data) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        // RegSetValueExA counts one byte more for a string whose bytes are followed
        // by a zero, taking it for a forgotten terminator. A non-zero byte after the
        // data keeps the size exactly as given.
        const std::string buffer = data + '\x01';
        status = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(buffer.data()),
                                static_cast<DWORD>(data.size()));
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "windows_registry_value: setting %s\\%s failed with %ld\n", subkey, name, status);
        return 1;
    }
    return 0;
}

int Delete(const char* subkey, const char* name) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_SET_VALUE, &key);
    if (status == ERROR_SUCCESS) {
        status = RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? 0 : 1;
}

// The size as an ANSI reader sees it, so a test can tell that a string value was
// stored without its terminating zero.
int PrintSize(const char* subkey, const char* name) {
    HKEY key = nullptr;
    DWORD size = 0;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key);
    if (status == ERROR_SUCCESS) {
        status = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size);
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "windows_registry_value: reading %s\\%s failed with %ld\n", subkey, name, status);
        return 1;
    }
    std::printf("%lu\n", size);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: windows_registry_value set SUBKEY NAME TYPE text:CHARS|repeat:C:N\n"
                 "       windows_registry_value delete SUBKEY NAME\n"
                 "       windows_registry_value size SUBKEY NAME\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "set") == 0) {
        DWORD type = 0;
        std::string data;
        if (!ParseType(argv[4], type) || !ParseData(argv[5], data)) {
            return Usage();
        }
        return Set(argv[2], argv[3], type, data);
    }
    if (argc == 4 && std::strcmp(argv[1], "delete") == 0) {
        return Delete(argv[2], argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "size") == 0) {
        return PrintSize(argv[2], argv[3]);
    }
    return Usage();
}
