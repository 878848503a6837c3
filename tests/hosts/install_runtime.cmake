# Installs the run-time files of a kb_link build, and nothing else, into an
# empty prefix: what a program ships to run, without headers or the
# development link libkb_link_c.so.
#
#   cmake -DBUILD_DIR=<build> -DPREFIX=<prefix> [-DCONFIG=<build type>] -P install_runtime.cmake
cmake_minimum_required(VERSION 3.15)

file(REMOVE_RECURSE "${PREFIX}")
set(config "")
if(CONFIG)
  set(config --config "${CONFIG}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config}
                        --component kb_link_Runtime
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} --component kb_link_Runtime failed")
endif()
file(GLOB_RECURSE development "${PREFIX}/*.h" "${PREFIX}/lib*/libkb_link_c.so")
if(development)
  message(FATAL_ERROR "the run-time install holds development files: ${development}")
endif()
