# highway.cmake - Highway's headers for the field's vector step, and its library only where the
# headers call into it. The step chooses its target itself, so nothing of libhwy's dispatch is
# used; but Highway's debug assertions (on in Debug and sanitizer builds) report through
# hwy::Abort, which lives in libhwy. Native builds therefore link libhwy as needed: an optimised
# build references none of it, so the program does not load it at start. The headers are the
# same for every architecture; the field gets an include folder holding just hwy/, so cross
# compilers (64-bit and 32-bit ARM, the web) reach no other header of the host's. Public:
# step_targets.h names Highway's target bits.
find_path(ATTRACTOR_HWY_HEADERS hwy/highway.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(hwy_only ${CMAKE_BINARY_DIR}/hwy-include)
file(MAKE_DIRECTORY ${hwy_only})
file(CREATE_LINK ${ATTRACTOR_HWY_HEADERS}/hwy ${hwy_only}/hwy SYMBOLIC)
target_include_directories(field SYSTEM PUBLIC ${hwy_only})
# A cross build has no libhwy for its target (Debian's is the host's), so it must be one in which
# Highway's debug assertions are off: optimised, without sanitizers.
if(CMAKE_CROSSCOMPILING)
  if(ATTRACTOR_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    message(FATAL_ERROR "A cross build has no libhwy to link Highway's debug assertions against: "
                        "build it optimised (-DCMAKE_BUILD_TYPE=Release or RelWithDebInfo), without sanitizers")
  endif()
else()
  find_library(ATTRACTOR_HWY_LIBRARY hwy REQUIRED)
  # --as-needed keeps libhwy out of the program's needed libraries where nothing calls into it.
  target_link_libraries(field PUBLIC ${ATTRACTOR_HWY_LIBRARY})
  target_link_options(field INTERFACE LINKER:--as-needed)
endif()
# Highway 1.0 compiles SVE beside NEON, for the choice at run time, only under GCC; 1.2 on does
# so under clang 17 on as well.
# (HWY_MINOR stands in highway.h in 1.0, in base.h from 1.2.)
file(STRINGS ${ATTRACTOR_HWY_HEADERS}/hwy/highway.h hwy_minor_in_highway REGEX "^#define HWY_MINOR [0-9]+")
file(STRINGS ${ATTRACTOR_HWY_HEADERS}/hwy/base.h hwy_minor_in_base REGEX "^#define HWY_MINOR [0-9]+")
string(REGEX REPLACE "^#define HWY_MINOR ([0-9]+).*" "\\1" hwy_minor "${hwy_minor_in_highway}${hwy_minor_in_base}")
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$" AND
   (hwy_minor LESS 2 OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17))
  message(STATUS "clang on AArch64: the vector step is NEON only (build with GCC, or clang 17 and Highway 1.2, for SVE)")
endif()
