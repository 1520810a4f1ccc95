# web.cmake - the web build (emcmake cmake ...): the same field, frame loop and main, with the
# display service of display/web_display_service.cpp on a canvas; the field's tests run under
# Node. Nothing is fetched: Emscripten's ports are not used.
include(cmake/icons.cmake)

add_library(display STATIC
  display/web_display_service.cpp
  display/frame_pacer.cpp
  display/frame_loop.cpp)
target_link_libraries(display PUBLIC field)

add_executable(attractor app/main.cpp ${window_icon_cpp})
target_link_libraries(attractor PRIVATE display)
set_target_properties(attractor PROPERTIES SUFFIX .html)
# Asyncify lets the blocking frame loop wait for the browser's animation frame.
# MINIFY_HTML runs an htmlmin that Debian's packaging cannot call.
target_link_options(attractor PRIVATE -sASYNCIFY -sENVIRONMENT=web -sINITIAL_MEMORY=33554432 -sMINIFY_HTML=0
                    --shell-file ${PROJECT_SOURCE_DIR}/display/web_shell.html)
set_property(TARGET attractor APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/display/web_shell.html)
# The page's icon, beside it.
configure_file(${PROJECT_SOURCE_DIR}/data/attractor.svg ${CMAKE_CURRENT_BINARY_DIR}/attractor.svg COPYONLY)

if(ATTRACTOR_TESTS)
  # Emscripten's Node glue loads the module with fetch where Node has it, which fails for a
  # file path; without fetch it reads the file.
  set(CMAKE_CROSSCOMPILING_EMULATOR node --no-experimental-fetch)
  enable_testing()
  set(ATTRACTOR_FIELD_ONLY ON)
  add_subdirectory(tests)
endif()
