// kb_link_c.dll carries its own copy of libgcc's unwinder: libgcc is linked in,
// so that the DLL ships as one file. When the shared libgcc_s_dw2-1.dll is
// already in the process, the runtime's start-up registers the DLL's unwind
// tables with that DLL's unwinder instead of the copy inside, and the copy then
// finds no handler for an exception thrown and caught inside kb_link_c.dll: the
// process ends. Registering the same tables with the copy inside as well lets
// either unwinder find them. Only kb_link_c.dll is built with this file;
// kb_link.dll shares the host's libgcc and needs nothing of the kind.
#include <windows.h>

#include <cstdint>

// libgcc's registration of a module's unwind tables; `object` is room of its
// own that libgcc keeps for as long as the tables are registered.
extern "C" void __register_frame_info(const void* tables, void* object);

// The first byte of this image, placed by the linker.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// What libgcc's lookup of a frame answers beside the frame's entry.
struct UnwindBases {
    void* textBase;
    void* dataBase;
    void* function;
};
using FindFrameEntryFn = const void* (*)(void* pc, UnwindBases* bases);

// The name of the shared libgcc of 32-bit mingw-w64, whose unwinder is the
// DWARF-2 one.
constexpr char kSharedLibgcc[] = "libgcc_s_dw2-1.dll";

// The start of the section of this image that holds `address`, or null.
const unsigned char* SectionHolding(const void* address) {
    const auto* image = reinterpret_cast<const unsigned char*>(&__ImageBase);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + __ImageBase.e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(image);
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
        if (offset >= section->VirtualAddress && offset < section->VirtualAddress + section->Misc.VirtualSize) {
            return image + section->VirtualAddress;
        }
    }
    return nullptr;
}

// The unwind tables of this image, found through the shared unwinder they were
// registered with: the section that holds the entry of one of this image's
// functions. The start-up registered the section from its first byte, so the
// same start is registered here.
bool RegisterWithOwnUnwinder() {
    const HMODULE shared = GetModuleHandleA(kSharedLibgcc);
    if (shared == nullptr) {
        // The start-up found no shared unwinder and registered the tables with
        // the copy inside.
        return false;
    }
    const auto findFrameEntry =
        reinterpret_cast<FindFrameEntryFn>(reinterpret_cast<void*>(GetProcAddress(shared, "_Unwind_Find_FDE")));
    if (findFrameEntry == nullptr) {
        return false;
    }
    UnwindBases bases{};
    const void* entry = findFrameEntry(reinterpret_cast<void*>(&SectionHolding), &bases);
    const unsigned char* tables = entry != nullptr ? SectionHolding(entry) : nullptr;
    if (tables == nullptr) {
        return false;
    }
    // libgcc's record of a registered module is six words; room for more is
    // kept. It lives as long as this image, as does the copy of libgcc.
    static void* object[16];
    __register_frame_info(tables, object);
    return true;
}

// Static construction of the DLL: before any of its functions can be called.
const bool registeredWithOwnUnwinder = RegisterWithOwnUnwinder();

}  // namespace
