// Stops a host that cannot use the library, with the reason, before the
// compiler's own errors.
#ifndef KB_LINK_COMMON_HOST_CHECKS_H
#define KB_LINK_COMMON_HOST_CHECKS_H

// The interface is C++17 (inline variables, std::variant) and passes
// libstdc++'s std::string by reference, so a host must compile it as C++17 or
// later and with the std::string the library is built with: the old one
// (_GLIBCXX_USE_CXX11_ABI=0) has another layout. Both mistakes would otherwise
// show as pages of unrelated errors, or as a link step that misses names. Each
// header a host may include first includes this one before anything else.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#  error "kb_link: this header needs C++17 or later, the standard the library is built with; compile the host with -std=c++17 (or later)"
#endif
#if defined(_GLIBCXX_USE_CXX11_ABI) && !_GLIBCXX_USE_CXX11_ABI
#  error "kb_link: _GLIBCXX_USE_CXX11_ABI=0 selects libstdc++'s old std::string, and the library passes the new one by reference; compile this file without _GLIBCXX_USE_CXX11_ABI=0"
#endif

#endif  // KB_LINK_COMMON_HOST_CHECKS_H
