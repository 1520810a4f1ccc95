# highway.cmake - Highway's headers for the field's vector step, and nothing else of it: the
# step chooses its target itself, so no build links libhwy (whose loading costs every start
# about 5.5 ms). The headers are the same for every architecture; the field gets an include
# folder holding just hwy/, so cross compilers (64-bit and 32-bit ARM, the web) reach no other
# header of the host's.
find_path(ATTRACTOR_HWY_HEADERS hwy/highway.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(hwy_only ${CMAKE_BINARY_DIR}/hwy-include)
file(MAKE_DIRECTORY ${hwy_only})
file(CREATE_LINK ${ATTRACTOR_HWY_HEADERS}/hwy ${hwy_only}/hwy SYMBOLIC)
target_include_directories(field SYSTEM PRIVATE ${hwy_only})
