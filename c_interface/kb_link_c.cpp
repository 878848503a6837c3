// The exported C functions. Each one checks its arguments, does its work on
// C++ objects of its own and hands results over only once nothing can fail any
// more, so the caller's outputs change on KB_LINK_OK alone.
#include "kb_link_c.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "c_chain.h"
#include "format_error.h"
#include "kb_link.h"
#include "link/error_link.h"
#include "link/raw_info_link.h"
#include "raw_info_json.h"
#include "reason_text.h"

struct kb_link_raw_info {
    KbLink::RawInfo info;
};

namespace {

using KbLinkC::ReasonText;
using KbLinkC::ThisThreadsReason;

// Runs `body`, which answers a status and appends to the reason it is given
// why it refuses, and turns whatever it throws into a status. Every status
// leaves this thread's reason behind it: cleared on success, else the
// function's name and the fault. Keeping the reason cannot fail, so no
// refusal turns into another status for want of memory.
template <typename Body>
kb_link_status Answered(const char* function, Body&& body) noexcept {
    ReasonText& why = ThisThreadsReason();
    why.Start(function);
    kb_link_status status = KB_LINK_ERROR_INTERNAL;
    try {
        status = body(why);
    } catch (const std::bad_alloc&) {
        why.Start(function);
        why.Append("out of memory");
        return KB_LINK_ERROR_NO_MEMORY;
    } catch (const std::exception& error) {
        why.Start(function);
        why.Append("internal error: ").Append(error.what());
        return KB_LINK_ERROR_INTERNAL;
    } catch (...) {
        why.Start(function);
        why.Append("internal error");
        return KB_LINK_ERROR_INTERNAL;
    }
    if (status == KB_LINK_OK) {
        why.Clear();
    } else if (why.Empty()) {
        // Every refusal says why; should one not, the status says at least what.
        why.Append(kb_link_status_text(status));
    }
    return status;
}

// Refuses a null argument by its name in the header.
kb_link_status RefuseNull(ReasonText& why, const char* argument) noexcept {
    why.Append("'").Append(argument).Append("' is null");
    return KB_LINK_ERROR_INVALID_ARGUMENT;
}

// A copy of `text` that the host frees with kb_link_free.
char* CopyOut(const std::string& text) {
    // Not value-initialised: every byte is written at once.
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy.release();
}

}  // namespace

extern "C" {

kb_link_status KB_LINK_C_CALL kb_link_link_by_error(const kb_link_error_record* chain, size_t count,
                                                    const kb_link_product* product, char** link) {
    return Answered("kb_link_link_by_error", [&](ReasonText& why) {
        if (link == nullptr) {
            return RefuseNull(why, "link");
        }
        KbLinkC::ChainExtent extent;
        if (!KbLinkC::IsValidProduct(product, why) || !KbLinkC::IsValidChain(chain, count, why, extent)) {
            return KB_LINK_ERROR_INVALID_ARGUMENT;
        }
        // The chain and the product are read where the host keeps them.
        const KbLinkC::ChainView error(chain, count, extent);
        std::string text;
        KbLink::GetLinkByErrorOfProductView(error.Error(), text, KbLinkC::ToProductView(*product));
        *link = CopyOut(text);
        return KB_LINK_OK;
    });
}

kb_link_status KB_LINK_C_CALL kb_link_capture(const kb_link_error_record* chain, size_t count,
                                              const kb_link_product* product, kb_link_raw_info** info) {
    return Answered("kb_link_capture", [&](ReasonText& why) {
        if (info == nullptr) {
            return RefuseNull(why, "info");
        }
        KbLinkC::ChainExtent extent;
        if (!KbLinkC::IsValidProduct(product, why) || !KbLinkC::IsValidChain(chain, count, why, extent)) {
            return KB_LINK_ERROR_INVALID_ARGUMENT;
        }
        auto record = std::make_unique<kb_link_raw_info>();
        const KbLinkC::ChainView error(chain, count, extent);
        KbLink::CaptureRawInfoOfProductView(error.Error(), record->info, KbLinkC::ToProductView(*product));
        *info = record.release();
        return KB_LINK_OK;
    });
}

kb_link_status KB_LINK_C_CALL kb_link_link_by_raw_info(kb_link_raw_info* info, const uint16_t* log, size_t log_length,
                                                       const kb_link_product* product, char** link) {
    return Answered("kb_link_link_by_raw_info", [&](ReasonText& why) {
        if (info == nullptr) {
            return RefuseNull(why, "info");
        }
        if (link == nullptr) {
            return RefuseNull(why, "link");
        }
        if (log == nullptr && log_length != 0) {
            why.Append("'log' is null and 'log_length' is ").AppendNumber(log_length);
            return KB_LINK_ERROR_INVALID_ARGUMENT;
        }
        if (!KbLinkC::IsValidProduct(product, why)) {
            return KB_LINK_ERROR_INVALID_ARGUMENT;
        }
        // The operation fills the record in where it lies. Should a step fail,
        // the entries it filled in are taken out again and the record's own
        // log put back, so that the record is as it was; nothing is copied but
        // the new log.
        KbLink::RawInfo& record = info->info;
        std::u16string replaced;
        if (log != nullptr) {
            replaced.resize(log_length);
            if (log_length != 0) {
                std::memcpy(replaced.data(), log, log_length * sizeof(char16_t));
            }
            record.log.swap(replaced);
        }
        std::vector<KbLink::FieldMap::iterator> inserted;
        try {
            std::string text;
            KbLink::GetLinkByRawInfoOfProductView(record, text, KbLinkC::ToProductView(*product), inserted);
            *link = CopyOut(text);
        } catch (...) {
            for (const KbLink::FieldMap::iterator& entry : inserted) {
                record.fields.erase(entry);
            }
            if (log != nullptr) {
                record.log.swap(replaced);
            }
            throw;
        }
        return KB_LINK_OK;
    });
}

kb_link_status KB_LINK_C_CALL kb_link_raw_info_save(const kb_link_raw_info* info, char** json) {
    return Answered("kb_link_raw_info_save", [&](ReasonText& why) {
        if (info == nullptr) {
            return RefuseNull(why, "info");
        }
        if (json == nullptr) {
            return RefuseNull(why, "json");
        }
        *json = CopyOut(KbLinkRecord::WriteRawInfo(info->info));
        return KB_LINK_OK;
    });
}

kb_link_status KB_LINK_C_CALL kb_link_raw_info_load(const char* json, size_t length, kb_link_raw_info** info) {
    return Answered("kb_link_raw_info_load", [&](ReasonText& why) {
        if (json == nullptr) {
            return RefuseNull(why, "json");
        }
        if (info == nullptr) {
            return RefuseNull(why, "info");
        }
        auto record = std::make_unique<kb_link_raw_info>();
        try {
            record->info = KbLinkRecord::ReadRawInfo(std::string_view(json, length));
        } catch (const KbLinkRecord::FormatError& fault) {
            // The reader names the member at fault by its path, as in
            // "errors.0.code: ...".
            why.Append(fault.what());
            return KB_LINK_ERROR_BAD_RECORD;
        }
        *info = record.release();
        return KB_LINK_OK;
    });
}

void KB_LINK_C_CALL kb_link_raw_info_free(kb_link_raw_info* info) { delete info; }

void KB_LINK_C_CALL kb_link_free(void* text) { delete[] static_cast<char*>(text); }

const char* KB_LINK_C_CALL kb_link_status_text(kb_link_status status) {
    switch (status) {
        case KB_LINK_OK:
            return "success";
        case KB_LINK_ERROR_INVALID_ARGUMENT:
            return "invalid argument";
        case KB_LINK_ERROR_NO_MEMORY:
            return "out of memory";
        case KB_LINK_ERROR_BAD_RECORD:
            return "the stored record cannot be read";
        case KB_LINK_ERROR_INTERNAL:
            return "internal error";
    }
    return "unknown status";
}

const char* KB_LINK_C_CALL kb_link_last_error(void) {
    const ReasonText& why = ThisThreadsReason();
    return why.Empty() ? nullptr : why.Text();
}

uint32_t KB_LINK_C_CALL kb_link_version(void) { return KbLink::LibraryVersion().number; }

const char* KB_LINK_C_CALL kb_link_version_text(void) { return KbLink::LibraryVersion().text; }

}  // extern "C"
