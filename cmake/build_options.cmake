# build_options.cmake - the project's build options, on INTERFACE targets that its own targets
# link, so that they reach no third-party sources built here (GoogleTest's, in the cross and
# web builds). attractor_options gathers them; every target of the project must link it, and
# the configuration stops where one does not.

# Warnings, errors where asked.
add_library(attractor_warnings INTERFACE)
target_compile_options(attractor_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${ATTRACTOR_WERROR}>:-Werror>)

# Exact arithmetic is the product: no contraction into fused multiply-adds, no fast-math.
# -fno-math-errno changes no result: it only lets sqrt and lrint be single instructions
# instead of library calls kept for errno, which the program never reads.
add_library(attractor_exactness INTERFACE)
target_compile_options(attractor_exactness INTERFACE -ffp-contract=off -fno-math-errno)
# 32-bit x86 does its maths on the x87 by default, with excess precision; SSE2 is plain IEEE.
if(NOT EMSCRIPTEN AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  target_compile_options(attractor_exactness INTERFACE -msse2 -mfpmath=sse)
endif()

# Hardening: position-independent executable, full RELRO, stack protector, non-executable
# stack, fortified libc calls. _FORTIFY_SOURCE needs optimisation, so Debug builds go without.
# (WebAssembly has none of these: its memory safety is the engine's.) Position independence
# is for every target alike: a static library built without it could not go into a PIE.
add_library(attractor_hardening INTERFACE)
if(NOT EMSCRIPTEN)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  target_compile_options(attractor_hardening INTERFACE -fstack-protector-strong
                         $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  if(WIN32)
    # A PE file's own: relocatable anywhere in the 64-bit space, data never executable. The
    # stack protector's library (libssp) comes with the flag at link time.
    target_link_options(attractor_hardening INTERFACE -fstack-protector-strong -Wl,--dynamicbase
                        -Wl,--high-entropy-va -Wl,--nxcompat)
  else()
    target_link_options(attractor_hardening INTERFACE -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
  endif()
endif()

add_library(attractor_sanitizers INTERFACE)
if(ATTRACTOR_SANITIZE)
  target_compile_options(attractor_sanitizers INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  target_link_options(attractor_sanitizers INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

add_library(attractor_options INTERFACE)
target_link_libraries(attractor_options INTERFACE attractor_warnings attractor_exactness attractor_hardening
                      attractor_sanitizers)

# A target of the project's without the options would build without warnings, exactness or
# hardening, silently: checked once every directory has been read.
function(attractor_check_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      get_target_property(links ${target} LINK_LIBRARIES)
      if(NOT attractor_options IN_LIST links)
        message(FATAL_ERROR "${target} (${dir}) does not link attractor_options")
      endif()
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${subdirectory} ours)  # not GoogleTest's sources
    if(ours)
      attractor_check_options(${subdirectory})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL attractor_check_options ${PROJECT_SOURCE_DIR})
