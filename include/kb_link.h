// kb_link: turns an error into a link into the product's online knowledge base.
//
// The link is a fixed base URL followed by an opaque token that carries, encrypted,
// the error chain, the product and the machine. The library opens no network
// connection, writes no file and shows nothing; it produces text only.
//
// Host and library pass standard strings across this interface, so both must be
// built with the same compiler and C++ runtime.
#ifndef KB_LINK_H
#define KB_LINK_H

#include "common/host_checks.h"  // first: it speaks before any other error

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kb_link_version.h"

// libstdc++'s debug mode gives std::map and std::vector another layout, and this
// interface passes both by reference: a host compiled in that mode would hand the
// library objects it cannot read. _GLIBCXX_ASSERTIONS keeps the layout.
#if defined(_GLIBCXX_DEBUG)
#  error "kb_link: _GLIBCXX_DEBUG changes the layout of the std::map and std::vector this interface passes, and the library is built without it; compile this file without _GLIBCXX_DEBUG (_GLIBCXX_ASSERTIONS is compatible)"
#endif

// KB_LINK_BUILDING is defined while the library itself is compiled,
// KB_LINK_STATIC by programs that link its objects statically (its tests);
// a host defines neither and imports the operations from the DLL.
#if defined(_WIN32)
#  if defined(KB_LINK_BUILDING)
#    define KB_LINK_API __declspec(dllexport)
#  elif defined(KB_LINK_STATIC)
#    define KB_LINK_API
#  else
#    define KB_LINK_API __declspec(dllimport)
#  endif
#else
#  define KB_LINK_API __attribute__((visibility("default")))
#endif

namespace Common {
class Error;
}

namespace KbLink {

using FieldKey = std::uint32_t;

// Field values by key, iterated in ascending key order.
using FieldMap = std::map<FieldKey, std::string>;

// The caller's product, read-only to the library.
struct ProductProperty {
    std::uint32_t versionMajor = 0;
    std::uint32_t versionMinor = 0;
    std::uint32_t versionBuild = 0;
    std::string productText;
    std::uint32_t productNumber = 0;
    std::string productExtraText;  // sent only by GetLinkByError
};

// One record of a captured error chain.
struct ErrorEntry {
    std::uint64_t extra = 0;  // the record's companion value, bit for bit
    std::uint32_t code = 0;
};

// The portable capture of one error: store it, and build its link later,
// possibly in another process.
struct RawInfo {
    FieldMap fields;
    std::vector<ErrorEntry> errors;  // head first
    std::string codes;               // "0x0000001A+0x00000005"
    std::u16string log;              // UTF-16 code units, supplied by the caller
};

// Builds the link for a live error at once. `link` is replaced; it may be one of
// the call's own inputs (a text of `product`, or one the error hands out), which
// are read as they were on entry.
KB_LINK_API void GetLinkByError(const Common::Error& error, std::string& link,
                                const ProductProperty& product);

// Captures the machine, the product (all but its extra text) and the error's codes.
// `info.fields` is replaced; `info.errors` and `info.codes` are appended to.
KB_LINK_API void GetRawInfoByError(const Common::Error& error, RawInfo& info,
                                   const ProductProperty& product);

// Builds the link for a stored record. Keys the record lacks are filled in from
// this process and `product`, and stay in `info.fields`. Text already in `link`
// becomes the start of what is encrypted. `link` may be one of the call's own
// inputs (`info.codes`, a value of `info.fields`, a text of `product`): the link
// is then the one a separate string holding the same text would get.
KB_LINK_API void GetLinkByRawInfo(RawInfo& info, std::string& link,
                                  const ProductProperty& product);

// The version of the library a host has loaded, which may be another than the
// one its header (KB_LINK_VERSION in kb_link_version.h) says it was built
// with: a host can tell which library or DLL it runs with.
struct LibraryVersionInfo {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::uint32_t number = 0;  // major * 10000 + minor * 100 + patch, as KB_LINK_VERSION
    const char* text = "";     // "1.0.0", as KB_LINK_VERSION_STRING; static, never null
};

// The loaded library's own version. Allocates nothing and cannot fail.
KB_LINK_API LibraryVersionInfo LibraryVersion() noexcept;

}  // namespace KbLink

#endif  // KB_LINK_H
