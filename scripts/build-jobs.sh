# Sourced by the scripts that build: how many compile jobs a build runs at once.
# Every `cmake --build` (presets included) and the dependency builds read it
# from CMAKE_BUILD_PARALLEL_LEVEL. A level the caller set is kept; otherwise it
# is the number of cores this process may use (nproc follows taskset and the
# CPU affinity it sets), at most 16, so that CI's two cores are both busy and a
# large shared machine is not taken over by one build.
if [[ -z "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]]; then
  CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)
  if ((CMAKE_BUILD_PARALLEL_LEVEL > 16)); then
    CMAKE_BUILD_PARALLEL_LEVEL=16
  fi
fi
export CMAKE_BUILD_PARALLEL_LEVEL
