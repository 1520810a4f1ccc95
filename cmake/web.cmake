# web.cmake - the web build (emcmake cmake ...): the same field, frame loop and main, with the
# display service of web/ on a canvas, and the page that runs it in a Worker; the field's
# tests run under Node. Nothing is fetched: Emscripten's ports are not used.
add_library(display STATIC
  web/web_display_service.cpp
  display/frame_pacer.cpp
  display/frame_loop.cpp
  display/run_attractor.cpp)
target_link_libraries(display PUBLIC field PRIVATE attractor_options)
# WebAssembly's 128-bit SIMD: the field's vector step, and the canvas's bytes four pixels
# at a time. Every browser that runs the page has it (Chromium 91, Firefox 89, Safari 16.4).
target_compile_options(field PRIVATE -msimd128)
target_compile_options(display PRIVATE -msimd128)
# Link-time optimisation over the whole program, for a smaller download.
target_compile_options(field PRIVATE -flto)
target_compile_options(display PRIVATE -flto)

add_executable(attractor app/main.cpp)
target_link_libraries(attractor PRIVATE attractor_options display)
target_compile_options(attractor PRIVATE -flto)
set_target_properties(attractor PROPERTIES SUFFIX .js)
# Asyncify lets the blocking frame loop wait for the browser's animation frame; the program
# runs in a Worker or on the page's thread (web/attractor.html chooses). The wait is reached
# by direct calls only, so no indirect call needs unwinding code; emmalloc is a third of
# dlmalloc's size and the program allocates only at start.
set(program_glue ${PROJECT_SOURCE_DIR}/web/program_glue.js)
target_link_options(attractor PRIVATE -flto -sASYNCIFY -sASYNCIFY_IGNORE_INDIRECT -sMALLOC=emmalloc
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
endif()

if(ATTRACTOR_TESTS)
  # Emscripten's Node glue loads the module with fetch where Node has it, which fails for a
  # file path; without fetch it reads the file.
  set(CMAKE_CROSSCOMPILING_EMULATOR node --no-experimental-fetch)
  enable_testing()
  set(ATTRACTOR_FIELD_ONLY ON)
  add_subdirectory(tests)
endif()
