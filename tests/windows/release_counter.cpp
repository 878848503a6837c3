/*
 * Counts a module's memory releases by rewriting its import address table. CountReleasesOf walks
 * the imports, ForwarderFor picks the counting function for a name, and Redirect saves the slot's
 * address before putting that function in its place. A redirected call then raises one shared
 * counter and passes on to the saved address. Counter and saved addresses are global, so counts
 * from several modules add up and the last module redirected supplies the addresses.
 */
#include "release_counter.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

namespace KbLinkWindowsTest {
namespace {

// Changed only through interlocked calls, because releases may come from several threads at once.
volatile LONG releases = 0;

using Release = void (*)(void*);
using SizedRelease = void (*)(void*, std::size_t);

// These stay null until Redirect fills them, which it does before the matching forwarder becomes
// reachable through a slot.
Release originalDelete;
Release originalArrayDelete;
Release originalFree;
SizedRelease originalSizedDelete;
SizedRelease originalSizedArrayDelete;

void CountedDelete(void* p) {
    InterlockedIncrement(&releases);
    originalDelete(p);
}
void CountedArrayDelete(void* p) {
    InterlockedIncrement(&releases);
    originalArrayDelete(p);
}
void CountedFree(void* p) {
    InterlockedIncrement(&releases);
    originalFree(p);
}
void CountedSizedDelete(void* p, std::size_t size) {
    InterlockedIncrement(&releases);
    originalSizedDelete(p, size);
}
void CountedSizedArrayDelete(void* p, std::size_t size) {
    InterlockedIncrement(&releases);
    originalSizedArrayDelete(p, size);
}

struct Forwarder {
    const char* name;
    void* counted;
    void** original;
};

// The mangled names are those of operator delete (void*), (void*, size_t) and
// their array forms on this 32-bit target.
const Forwarder kForwarders[] = {
    {"_ZdlPv", reinterpret_cast<void*>(&CountedDelete), reinterpret_cast<void**>(&originalDelete)},
    {"_ZdaPv", reinterpret_cast<void*>(&CountedArrayDelete), reinterpret_cast<void**>(&originalArrayDelete)},
    {"_ZdlPvj", reinterpret_cast<void*>(&CountedSizedDelete), reinterpret_cast<void**>(&originalSizedDelete)},
    {"_ZdaPvj", reinterpret_cast<void*>(&CountedSizedArrayDelete),
     reinterpret_cast<void**>(&originalSizedArrayDelete)},
    {"free", reinterpret_cast<void*>(&CountedFree), reinterpret_cast<void**>(&originalFree)},
};

const Forwarder* ForwarderFor(const char* name) {
    for (const Forwarder& forwarder : kForwarders) {
        if (std::strcmp(forwarder.name, name) == 0) {
            return &forwarder;
        }
    }
    // A delete form outside the table stops the setup with an exception; names with neither prefix
    // return null and keep their import.
    if (std::strncmp(name, "_Zdl", 4) == 0 || std::strncmp(name, "_Zda", 4) == 0) {
        throw std::runtime_error(std::string("no counting forwarder for the import ") + name);
    }
    return nullptr;
}

void Redirect(IMAGE_THUNK_DATA* slot, const Forwarder& forwarder) {
    DWORD protection = 0;
    // The import table may lie on a read-only page, so the slot is made writable for the exchange
    // and then gets its former protection back.
    VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection);
    *forwarder.original = reinterpret_cast<void*>(slot->u1.Function);
    slot->u1.Function = reinterpret_cast<ULONG_PTR>(forwarder.counted);
    VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
}

}  // namespace

// Run this once per loaded module: a second pass would save the forwarder's own address as the
// original, and the forwarder would then call itself without end.
void CountReleasesOf(HMODULE module) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; descriptor->Name != 0; ++descriptor) {
        // The loader overwrites the FirstThunk entries with resolved addresses, so names are read
        // from OriginalFirstThunk, and both arrays advance together to stay on the same import.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (const Forwarder* forwarder = ForwarderFor(reinterpret_cast<const char*>(byName->Name))) {
                Redirect(slots, *forwarder);
            }
        }
    }
}

const volatile LONG* ReleaseCounter() { return &releases; }

void ResetReleaseCounter() { InterlockedExchange(&releases, 0); }

}  // namespace KbLinkWindowsTest
