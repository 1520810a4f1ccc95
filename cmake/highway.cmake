# highway.cmake - Highway for the field's vector step.
# Where Debian's libhwy is there for the target (the desktop build), the step links it for its
# CPU detection. Cross builds (64-bit ARM, the web) have only the host's headers, which are the
# same for every architecture: they get an include folder holding just hwy/, so no other host
# header can reach the target's compiler.
find_package(hwy CONFIG QUIET)
if(hwy_FOUND)
  target_link_libraries(field PRIVATE hwy::hwy)
  target_compile_definitions(field PRIVATE ATTRACTOR_HWY_LIBRARY=1)
else()
  find_path(ATTRACTOR_HWY_HEADERS hwy/highway.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(hwy_only ${CMAKE_BINARY_DIR}/hwy-include)
  file(MAKE_DIRECTORY ${hwy_only})
  file(CREATE_LINK ${ATTRACTOR_HWY_HEADERS}/hwy ${hwy_only}/hwy SYMBOLIC)
  target_include_directories(field SYSTEM PRIVATE ${hwy_only})
endif()
