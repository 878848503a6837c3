/*
 * Writes an error chain, head first and then cause by cause, as one string: a byte 1, then per
 * node the code, the extra value, the text and the named parameters. Texts and names end with a
 * zero byte instead of carrying a length, and a further zero closes the node. The head also
 * receives the loaded module's path unless its own parameters name one.
 */
#include "error_floor.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "lifecycle/library_state.h"

namespace KbLinkBench {
namespace {

// Shifting puts the low byte first whatever the host's byte order: 0x8007000E in 4 bytes gives 0E
// 00 07 80. byteCount must not exceed 8.
void AppendLittleEndian(std::uint64_t value, int byteCount, std::string& out) {
    for (int i = 0; i < byteCount; ++i) out += static_cast<char>(value >> (8 * i));
}

// UTF-8 of each unit on its own, up to a zero unit or `count` units, and the
// zero; written into room for the longest form, then trimmed.
void AppendUtf8(const char16_t* units, std::size_t count, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + 3 * count + 1);
    char* p = &out[start];
    for (std::size_t i = 0; i < count && units[i] != 0; ++i) {
        const char16_t u = units[i];
        // Surrogates are not joined: the pair D83D DE00 becomes the six bytes ED A0 BD ED B8 80,
        // not one four-byte sequence.
        if (u < 0x80) {
            *p++ = static_cast<char>(u);
        } else if (u < 0x800) {
            *p++ = static_cast<char>(0xC0 | u >> 6);
            *p++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            *p++ = static_cast<char>(0xE0 | u >> 12);
            *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    *p++ = '\0';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

void AppendParam(const Common::ErrorNode& node, const std::string& name, std::string& out) {
    out.append(name.c_str(), name.size() + 1);
    // The type is found by asking: narrow text first, then wide, and a parameter with neither is
    // written as an integer. An empty narrow text is still non-null and stays an 'A'.
    if (const char* narrow = node.ops->GetAnsiParam(&node, name.c_str())) {
        out += 'A';
        out.append(narrow, std::strlen(narrow) + 1);
    } else if (const char16_t* wide = node.ops->GetWideParam(&node, name.c_str())) {
        out += 'W';
        AppendUtf8(wide, std::char_traits<char16_t>::length(wide), out);
    } else {
        out += 'N';
        AppendLittleEndian(static_cast<std::uint64_t>(node.ops->GetIntParam(&node, name.c_str())), 8, out);
    }
}

}  // namespace

std::string FloorErrorBlob(const Common::Error& error) {
    if (!error.IsPresent()) return {};
    std::string blob;
    blob.reserve(512);
    blob += '\x01';
    std::u16string text;
    std::string name;
    bool head = true;
    for (const Common::ErrorNode* node = error.Head(); node != nullptr; node = node->cause) {
        AppendLittleEndian(node->code, 4, blob);
        AppendLittleEndian(node->extra, 8, blob);
        node->ops->GetText(text, node);
        AppendUtf8(text.data(), text.size(), blob);

        bool namesModule = false;
        const std::string_view names = node->ops->GetParamNames(node);
        // Empty pieces, as in "a,,b", are skipped: an empty name would write a lone zero, the mark
        // that closes the node.
        for (std::size_t start = 0; start <= names.size();) {
            std::size_t end = names.find(',', start);
            if (end == std::string_view::npos) end = names.size();
            if (end > start) {
                name.assign(names.data() + start, end - start);
                namesModule = namesModule || name == "$module";
                AppendParam(*node, name, blob);
            }
            start = end + 1;
        }
        if (head && !namesModule) {
            // The explicit length 9 carries the zero inside the literal; without it the append
            // would stop after "$module".
            blob.append("$module\0W", 9);
            const std::u16string_view path = KbLink::LoadedModulePath();
            AppendUtf8(path.data(), path.size(), blob);
        }
        head = false;
        blob += '\0';
    }
    return blob;
}

}  // namespace KbLinkBench
