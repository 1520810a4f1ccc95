# web.cmake - the web build (emcmake cmake ...): the same field, frame loop, run and main, with
# the display service of web/ on a canvas, and the page that runs it (in a Worker or on the
# page's thread); the field's tests run under Node. Nothing is fetched: Emscripten's ports are
# not used.
add_library(display STATIC
  web/web_display_service.cpp
  web/browser_frames.cpp
  display/frame_pacer.cpp
  display/frame_loop.cpp
  display/failure_line_posix.cpp
  display/run_attractor.cpp)
target_link_libraries(display PUBLIC field PRIVATE attractor_options)
# WebAssembly's 128-bit SIMD: the field's vector step, and the canvas's bytes four pixels
# at a time. Every browser that runs the page has it (Chromium 91, Firefox 89, Safari 16.4).
target_compile_options(field PRIVATE -msimd128)
target_compile_options(display PRIVATE -msimd128)
# Link-time optimisation over the whole program, for a smaller download. The program's own code
# is always compiled for it, and the link optimises that as a whole; the link's -flto adds
# Emscripten's system libraries, where that links: with Debian unstable's Emscripten 6.0.5 no
# C++ program does (wasm-ld: undefined symbol __cxa_increment_exception_refcount).
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -flto)
set(CMAKE_REQUIRED_LINK_OPTIONS -flto)
check_cxx_source_compiles("#include <string>
int main(int argc, char**) { return static_cast<int>(std::string(static_cast<unsigned>(argc), 'x').size()); }"
                          ATTRACTOR_WEB_LTO_LINKS)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
target_compile_options(field PRIVATE -flto)
target_compile_options(display PRIVATE -flto)

add_executable(attractor app/main.cpp)
target_link_libraries(attractor PRIVATE attractor_options display)
target_compile_options(attractor PRIVATE -flto)
set_target_properties(attractor PROPERTIES SUFFIX .js)
# The browser calls each frame (web/browser_frames.h), so nothing waits and no Asyncify is
# linked; the program runs in a Worker or on the page's thread (web/attractor.html chooses).
# emmalloc is a third of dlmalloc's size and the program allocates only at start.
set(program_glue ${PROJECT_SOURCE_DIR}/web/program_glue.js)
target_link_options(attractor PRIVATE $<$<BOOL:${ATTRACTOR_WEB_LTO_LINKS}>:-flto> -sMALLOC=emmalloc
                    -sENVIRONMENT=web,worker -sINITIAL_MEMORY=33554432 --pre-js ${program_glue})
set_property(TARGET attractor APPEND PROPERTY LINK_DEPENDS ${program_glue})
# The page and its icon, beside the program.
configure_file(${PROJECT_SOURCE_DIR}/web/attractor.html ${CMAKE_CURRENT_BINARY_DIR}/attractor.html COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/attractor.svg ${CMAKE_CURRENT_BINARY_DIR}/attractor.svg COPYONLY)

if(ATTRACTOR_BENCH)
  # Every step path against the plain reading under Node (node step_timing.js); Google
  # Benchmark has no build for WebAssembly here.
  add_executable(step_timing bench/step_timing.cpp)
  target_link_libraries(step_timing PRIVATE attractor_options field)
  target_link_options(step_timing PRIVATE -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1)
  # The least page's WebAssembly (bench/least_canvas_page.html): a module alone, no glue, that
  # the page's Worker instantiates itself; its memory holds the page, the field and the lists.
  add_executable(least_page bench/least_page.cpp)
  target_link_libraries(least_page PRIVATE attractor_options field)
  target_compile_options(least_page PRIVATE -msimd128 -flto)
  set_target_properties(least_page PROPERTIES SUFFIX .wasm)
  target_link_options(least_page PRIVATE $<$<BOOL:${ATTRACTOR_WEB_LTO_LINKS}>:-flto> -sSTANDALONE_WASM --no-entry
                      -sMALLOC=emmalloc -sINITIAL_MEMORY=33554432)
endif()

if(ATTRACTOR_TESTS)
  # Emscripten's Node glue (3.1) loads the module with fetch where Node has it, which fails for
  # a file path; without fetch it reads the file. Node 24 has fetch for good and no such option.
  execute_process(COMMAND node --no-experimental-fetch -e "" RESULT_VARIABLE node_fetch_option
                  OUTPUT_QUIET ERROR_QUIET)
  if(node_fetch_option EQUAL 0)
    set(CMAKE_CROSSCOMPILING_EMULATOR node --no-experimental-fetch)
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR node)
  endif()
  enable_testing()
  set(ATTRACTOR_FIELD_ONLY ON)
  add_subdirectory(tests)
endif()
