# cpp-httplib for the serve tests' client and the load client of
# scripts/bench-serve.sh (kblink serve itself runs on Boost.Beast): the single
# header that scripts/setup-httplib.sh takes from Debian's source package, as
# the interface target kb_link_httplib. The header, unlike Debian's split
# library, lets the build set the limits: the tests send request lines of
# hundreds of KiB.
include_guard(GLOBAL)

set(KB_LINK_HTTPLIB_DIR "${PROJECT_SOURCE_DIR}/build/deps/cpp-httplib/include" CACHE PATH
    "Folder holding cpp-httplib's single header httplib.h (scripts/setup-httplib.sh)")
if(NOT EXISTS "${KB_LINK_HTTPLIB_DIR}/httplib.h")
  message(FATAL_ERROR "kblink serve needs cpp-httplib's single header in KB_LINK_HTTPLIB_DIR "
                      "('${KB_LINK_HTTPLIB_DIR}'): run scripts/setup-httplib.sh build/deps/cpp-httplib")
endif()

# The longest request line the service reads, and the longest form body.
set(KB_LINK_SERVE_REQUEST_LINE_LIMIT 262144)
set(KB_LINK_SERVE_FORM_LIMIT 1048576)

find_package(OpenSSL REQUIRED COMPONENTS SSL Crypto)
find_package(Threads REQUIRED)
add_library(kb_link_httplib INTERFACE)
target_include_directories(kb_link_httplib SYSTEM INTERFACE "${KB_LINK_HTTPLIB_DIR}")
target_compile_definitions(kb_link_httplib INTERFACE
  CPPHTTPLIB_OPENSSL_SUPPORT
  CPPHTTPLIB_REQUEST_URI_MAX_LENGTH=${KB_LINK_SERVE_REQUEST_LINE_LIMIT}
  CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH=${KB_LINK_SERVE_FORM_LIMIT})
target_link_libraries(kb_link_httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

# cpp-httplib's base64 writer shifts a signed int past its range, which C++20
# defines and UndefinedBehaviorSanitizer reports; that one check is left out of
# the code that includes the header.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
  target_compile_options(kb_link_httplib INTERFACE -fno-sanitize=shift-base)
endif()
