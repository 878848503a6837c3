#include "error/error_blob.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "error/utf8.h"
#include "token/base64url.h"
#include "token/wipe.h"

namespace KbLink {
namespace {

constexpr std::uint8_t kTagNarrow = 'A';
constexpr std::uint8_t kTagWide = 'W';
constexpr std::uint8_t kTagNumber = 'N';
constexpr std::string_view kModuleName = "$module";

// The blob starts with room for the head record, whose module path makes it the
// longest, and a typical record for each one behind it, up to a typical chain;
// a longer chain is sized from its own records once a few are written.
constexpr std::uint32_t kHeadRecordCapacity = 256;
constexpr std::uint32_t kRecordCapacity = 128;
constexpr std::uint32_t kTypicalBlobCapacity = TypicalErrorBlobBytes;

// Units of description the writer has room for before the host's text grows it.
constexpr std::size_t kTextCapacity = 128;

// Texts the writer reuses from record to record, so that their storage is
// allocated once per blob rather than once per text. They hold the error's
// texts, so they are wiped when the blob is done or abandoned.
struct Scratch {
    std::u16string text;
    std::string name;

    ~Scratch() {
        WipeText(text);
        WipeText(name);
    }
};

void WriteLittleEndian(std::uint64_t value, std::size_t byteCount, std::uint8_t* out) {
    for (std::size_t i = 0; i < byteCount; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void AppendCodeAndExtra(const Common::ErrorNode& node, ByteBuffer& blob) {
    std::uint8_t bytes[12];
    WriteLittleEndian(node.code, 4, bytes);
    WriteLittleEndian(node.extra, 8, bytes + 4);
    blob.Append(bytes, sizeof bytes);
}

// Writes the UTF-8 form of the units and the terminating zero straight into the
// blob, in room of exactly their length, so that the blob grows only for bytes
// it keeps.
void AppendWideText(const char16_t* units, std::size_t unitLimit, ByteBuffer& blob) {
    const Utf16Extent extent = MeasureUtf16(units, unitLimit);
    char* const begin = reinterpret_cast<char*>(blob.Extend(extent.utf8Bytes + 1));
    char* const end = extent.IsAscii() ? WriteAscii(units, extent.units, begin) : WriteUtf8(units, extent.units, begin);
    *end = '\0';
}

void AppendDescription(const Common::ErrorNode& node, ByteBuffer& blob, Scratch& scratch) {
    // The host's GetText may append to the text, or leave it alone for an empty
    // description; either way the record must carry only its own. Wiped rather
    // than cleared, since a GetText that grows the text frees the old storage.
    WipeText(scratch.text);
    node.ops->GetText(scratch.text, &node);
    AppendWideText(scratch.text.c_str(), scratch.text.size(), blob);
}

// The parameter whose name is in `scratch.name`: the name, then the first form the
// record offers, narrow text before wide text before a number.
void AppendParam(const Common::ErrorNode& node, ByteBuffer& blob, Scratch& scratch) {
    const char* const name = scratch.name.c_str();
    blob.Append(name, scratch.name.size() + 1);
    if (const char* narrow = node.ops->GetAnsiParam(&node, name)) {
        blob.AppendByte(kTagNarrow);
        blob.Append(narrow, std::strlen(narrow) + 1);
    } else if (const char16_t* wide = node.ops->GetWideParam(&node, name)) {
        blob.AppendByte(kTagWide);
        AppendWideText(wide, NoUnitLimit, blob);
    } else {
        std::uint8_t bytes[8];
        WriteLittleEndian(static_cast<std::uint64_t>(node.ops->GetIntParam(&node, name)), 8, bytes);
        blob.AppendByte(kTagNumber);
        blob.Append(bytes, sizeof bytes);
    }
}

// Writes the parameters in the order of the name list. No spaces are trimmed, and
// the empty names between two commas or at either end are skipped. Returns whether
// one of them is "$module".
bool AppendParams(const Common::ErrorNode& node, ByteBuffer& blob, Scratch& scratch) {
    bool namesModule = false;
    const std::string_view names = node.ops->GetParamNames(&node);
    std::size_t start = 0;
    while (start <= names.size()) {
        std::size_t end = names.find(',', start);
        if (end == std::string_view::npos) {
            end = names.size();
        }
        if (end > start) {
            scratch.name.assign(names.data() + start, end - start);
            namesModule = namesModule || scratch.name == kModuleName;
            AppendParam(node, blob, scratch);
        }
        start = end + 1;
    }
    return namesModule;
}

void AppendModuleParam(ModulePathSource modulePath, ByteBuffer& blob) {
    blob.Append(kModuleName.data(), kModuleName.size());
    const std::uint8_t separator[] = {0x00, kTagWide};
    blob.Append(separator, sizeof separator);
    const std::u16string_view path = modulePath();
    AppendWideText(path.data(), path.size(), blob);
}

std::size_t RecordCount(const Common::Error& error) {
    std::size_t count = 0;
    for (const Common::ErrorNode* node = error.Head(); node != nullptr; node = node->cause) {
        ++count;
    }
    return count;
}

std::uint32_t InitialCapacity(std::size_t records) {
    if (records >= 3) {
        return kTypicalBlobCapacity;
    }
    return kHeadRecordCapacity + kRecordCapacity * static_cast<std::uint32_t>(records - 1);
}

// When the next record would likely not fit, grows the blob once to what the
// records left take if they are like those written after the head, or by the
// buffer's own step if that is more. A long chain is then copied about once
// instead of at every step, and holds little more than it needs. The projection
// is only an estimate: when its room cannot be had, the next record grows the
// blob by the buffer's own step, and room it never fills is not even wiped.
void MakeRoomForRecordsLeft(ByteBuffer& blob, std::uint32_t headLength, std::size_t recordsAfterHead,
                            std::size_t recordsLeft) {
    const std::uint64_t perRecord = (blob.Length() - headLength + recordsAfterHead - 1) / recordsAfterHead;
    // One record to spare, for records a little longer than the average.
    const std::uint64_t spare = perRecord;
    const std::uint64_t next = blob.Length() + perRecord + spare;
    if (next <= blob.Capacity()) {
        return;
    }
    const std::uint64_t projected = std::min<std::uint64_t>(
        blob.Length() + perRecord * recordsLeft + spare, std::numeric_limits<std::uint32_t>::max());
    blob.TryReserve(std::max(static_cast<std::uint32_t>(projected), GrownCapacity(blob.Capacity(), next)));
}

}  // namespace

ByteBuffer SerializeError(const Common::Error& error, ModulePathSource modulePath, ByteBuffer blob) {
    const std::size_t records = RecordCount(error);
    blob.Reserve(InitialCapacity(records));
    blob.AppendByte(ErrorBlobFormat);

    Scratch scratch;
    scratch.text.reserve(kTextCapacity);
    std::uint32_t headLength = 0;
    std::size_t written = 0;
    for (const Common::ErrorNode* node = error.Head(); node != nullptr; node = node->cause) {
        const bool isHead = written == 0;
        if (written >= 2) {
            MakeRoomForRecordsLeft(blob, headLength, written - 1, records - written);
        }
        AppendCodeAndExtra(*node, blob);
        AppendDescription(*node, blob, scratch);
        const bool namesModule = AppendParams(*node, blob, scratch);
        // Only the head can receive the module parameter, whatever the later records name.
        if (isHead && !namesModule) {
            AppendModuleParam(modulePath, blob);
        }
        blob.AppendByte(0x00);
        if (isHead) {
            headLength = blob.Length();
        }
        ++written;
    }
    return blob;
}

ByteBuffer ErrorBlobOf(const Common::Error& error, ModulePathSource modulePath, ByteBuffer blob) {
    return error.IsPresent() ? SerializeError(error, modulePath, std::move(blob)) : ByteBuffer();
}

}  // namespace KbLink
