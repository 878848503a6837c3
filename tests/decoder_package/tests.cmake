# Installs this build into a folder of the build tree and builds the consumer
# in this folder against that installed package alone, with the build's own
# compiler and flags (a sanitizer build's static decoder needs the same).
set(_package_prefix ${CMAKE_BINARY_DIR}/decoder-package/prefix)
add_test(NAME decoder_package_install
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${_package_prefix})
set_tests_properties(decoder_package_install PROPERTIES FIXTURES_SETUP decoder_package)

set(_keys ${CMAKE_BINARY_DIR}/decoder-package/keys.txt)
file(WRITE ${_keys} "# the second key opens the reference links\nold FEDCBA9876543210\nreference 0123456789ABCDEF\n")
add_test(NAME decoder_package_consumer
  COMMAND ${CMAKE_CTEST_COMMAND}
    --build-and-test ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_BINARY_DIR}/decoder-package/consumer
    --build-generator ${CMAKE_GENERATOR}
    --build-options
      -DCMAKE_PREFIX_PATH=${_package_prefix}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DDECODE_BASE_URL=https://kb.example.com/errorcode/
      -DDECODE_KEY_FILE=${_keys}
      -DDECODE_LINK_FILE=${PROJECT_SOURCE_DIR}/tests/reference_links/links/typical-chain.link
    --test-command ${CMAKE_CTEST_COMMAND} --output-on-failure -V)
set_tests_properties(decoder_package_consumer PROPERTIES
  FIXTURES_REQUIRED decoder_package
  PASS_REGULAR_EXPRESSION "opened by reference.*records 13.*head code 8007001a.*chain records 3")

# The same program built with pkg-config alone.
find_program(KB_LINK_PKG_CONFIG pkg-config)
if(KB_LINK_PKG_CONFIG AND NOT WIN32)
  set(_pc_out ${CMAKE_BINARY_DIR}/decoder-package/decode_link_pc)
  add_test(NAME decoder_package_pkg_config
    COMMAND sh -c "${CMAKE_CXX_COMPILER} -std=c++17 ${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS} \
-o '${_pc_out}' '${CMAKE_CURRENT_LIST_DIR}/main.cpp' \
$(PKG_CONFIG_PATH='${_package_prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig' '${KB_LINK_PKG_CONFIG}' --cflags --libs kb_link_decoder) \
&& '${_pc_out}' https://kb.example.com/errorcode/ '${_keys}' \
'${PROJECT_SOURCE_DIR}/tests/reference_links/links/replayed-record-with-log.link'")
  set_tests_properties(decoder_package_pkg_config PROPERTIES
    FIXTURES_REQUIRED decoder_package
    PASS_REGULAR_EXPRESSION "opened by reference.*records 14")
endif()
