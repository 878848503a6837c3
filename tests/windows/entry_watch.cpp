#include "entry_watch.h"

#include <winternl.h>

#include <stdexcept>

namespace KbLinkWindowsTest {
namespace {

using EntryFn = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

EntryFn watchedEntry = nullptr;
DetachSeen detach;

BOOL WINAPI ForwardingEntry(HINSTANCE module, DWORD reason, LPVOID reserved) {
    const BOOL result = watchedEntry(module, reason, reserved);
    if (reason == DLL_PROCESS_DETACH) {
        detach.called = true;
        detach.atExit = reserved != nullptr;
        detach.result = result;
    }
    return result;
}

// The first of the loader record's fields that winternl.h leaves unnamed after
// DllBase is the entry point the loader calls.
PVOID& EntryPointField(LDR_DATA_TABLE_ENTRY& record) { return record.Reserved3[0]; }

// GCC 12 takes the fs-relative read inside NtCurrentTeb for an access to an
// empty array.
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Warray-bounds"
#endif
const PEB* ProcessBlock() { return NtCurrentTeb()->ProcessEnvironmentBlock; }
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

}  // namespace

void WatchEntryPoint(HMODULE module) {
    const PEB* peb = ProcessBlock();
    LIST_ENTRY* const head = &peb->Ldr->InMemoryOrderModuleList;
    for (LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
        auto* record = CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
        if (record->DllBase == module) {
            watchedEntry = reinterpret_cast<EntryFn>(EntryPointField(*record));
            EntryPointField(*record) = reinterpret_cast<PVOID>(&ForwardingEntry);
            return;
        }
    }
    throw std::runtime_error("the loader has no record of the module");
}

const DetachSeen& DetachOfWatchedModule() { return detach; }

}  // namespace KbLinkWindowsTest
