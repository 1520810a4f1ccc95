# highway.cmake - Highway's headers for the field's vector step, and nothing else of it: the
# step chooses its target itself, so no build links libhwy (whose loading costs every start
# about 5.5 ms). The headers are the same for every architecture; the field gets an include
# folder holding just hwy/, so cross compilers (64-bit and 32-bit ARM, the web) reach no other
# header of the host's. Public: step_targets.h names Highway's target bits.
find_path(ATTRACTOR_HWY_HEADERS hwy/highway.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(hwy_only ${CMAKE_BINARY_DIR}/hwy-include)
file(MAKE_DIRECTORY ${hwy_only})
file(CREATE_LINK ${ATTRACTOR_HWY_HEADERS}/hwy ${hwy_only}/hwy SYMBOLIC)
target_include_directories(field SYSTEM PUBLIC ${hwy_only})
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
