# BLAKE3's official C implementation, built from the source tree that Debian's
# librust-blake3-dev package installs. Nothing of it lives in this repository.
set(BLAKE3_C_DIR "" CACHE PATH "Folder holding BLAKE3's C sources (blake3.h, blake3.c, ...)")
if(NOT BLAKE3_C_DIR)
  file(GLOB _blake3_candidates LIST_DIRECTORIES true "/usr/share/cargo/registry/blake3-*/c")
  list(SORT _blake3_candidates COMPARE NATURAL ORDER DESCENDING)
  list(GET _blake3_candidates 0 _blake3_dir)
  if(EXISTS "${_blake3_dir}/blake3.h")
    set(BLAKE3_C_DIR "${_blake3_dir}" CACHE PATH "" FORCE)
  endif()
endif()
if(NOT EXISTS "${BLAKE3_C_DIR}/blake3.h")
  message(FATAL_ERROR "BLAKE3 C sources not found; install librust-blake3-dev (scripts/install-deps.sh)")
endif()
message(STATUS "BLAKE3 sources: ${BLAKE3_C_DIR}")

set(_b3 "${BLAKE3_C_DIR}")
add_library(blake3 STATIC "${_b3}/blake3.c" "${_b3}/blake3_dispatch.c" "${_b3}/blake3_portable.c")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  target_sources(blake3 PRIVATE
    "${_b3}/blake3_sse2_x86-64_unix.S"
    "${_b3}/blake3_sse41_x86-64_unix.S"
    "${_b3}/blake3_avx2_x86-64_unix.S"
    "${_b3}/blake3_avx512_x86-64_unix.S")
else()
  target_compile_definitions(blake3 PRIVATE BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
target_include_directories(blake3 SYSTEM PUBLIC "${_b3}")
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
