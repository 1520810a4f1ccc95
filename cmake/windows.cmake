# windows.cmake - the Windows build (cmake/mingw-x86_64.cmake, as script/windows runs it): the
# same field, frame loop, run and presenters, with the window system's own parts in files of
# their own (display/*_windows.cpp); SDL2 built for Windows from Debian's source package.
# The program links its C and C++ runtimes statically: what it loads beside Windows' own
# libraries is SDL2.dll alone. The field's tests run under Wine (tests/windows_test.sh).
enable_language(RC)
find_package(SDL2 REQUIRED CONFIG)

# Windows 10's API (GetDpiForWindow, per-monitor DPI awareness v2), the wide-character calls.
add_library(attractor_windows_api INTERFACE)
target_compile_definitions(attractor_windows_api INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
                           WIN32_LEAN_AND_MEAN NOMINMAX)
# The C++ runtime, libgcc and winpthread linked in, for every program of the build (the tests
# run under Wine with no mingw libraries on its path either).
target_link_options(attractor_options INTERFACE -static)

add_library(display STATIC
  display/display_service.cpp
  display/surface_presenter.cpp
  display/renderer_presenter.cpp
  display/frame_pacer.cpp
  display/keystroke.cpp
  display/window_visibility.cpp
  display/window_placement.cpp
  display/window_placement_windows.cpp
  display/window_system_windows.cpp
  display/stop_signals_windows.cpp
  display/page_memory_windows.cpp
  display/failure_line_windows.cpp
  display/frame_loop.cpp
  display/run_attractor.cpp)
target_link_libraries(display PUBLIC field PRIVATE attractor_options attractor_windows_api SDL2::SDL2 dwmapi dxgi)

include(cmake/icons.cmake)
# The program's icon resource: every size rendered above, in one .ico.
set(attractor_ico ${CMAKE_CURRENT_BINARY_DIR}/icons/attractor.ico)
add_custom_command(OUTPUT ${attractor_ico}
  COMMAND ${PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/png_ico.py ${attractor_ico} ${icon_pngs}
  DEPENDS ${icon_pngs} ${PROJECT_SOURCE_DIR}/cmake/png_ico.py ${PROJECT_SOURCE_DIR}/cmake/png_rgba.py
  COMMENT "Making the program's Windows icon")
set(ATTRACTOR_ICO ${attractor_ico})
set(ATTRACTOR_VERSION_QUAD ${PROJECT_VERSION}.0)
set(ATTRACTOR_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/windows/attractor.manifest)
configure_file(data/windows/attractor.manifest ${ATTRACTOR_MANIFEST} @ONLY)
configure_file(data/windows/attractor.rc ${CMAKE_CURRENT_BINARY_DIR}/windows/attractor.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/windows/attractor.rc PROPERTIES
                            OBJECT_DEPENDS "${attractor_ico};${ATTRACTOR_MANIFEST}")

# WIN32: the GUI subsystem, no console window.
add_executable(attractor WIN32 app/main.cpp app/program_file_windows.cpp ${CMAKE_CURRENT_BINARY_DIR}/windows/attractor.rc)
target_link_libraries(attractor PRIVATE attractor_options attractor_windows_api display window_icon)

# The zip: the program, SDL2.dll, both licences and how to run it, in a folder of the zip's name.
get_target_property(sdl2_dll SDL2::SDL2 IMPORTED_LOCATION_RELEASE)
if(NOT sdl2_dll)
  get_target_property(sdl2_dll SDL2::SDL2 IMPORTED_LOCATION)
endif()
cmake_path(GET SDL2_DIR PARENT_PATH sdl2_lib_cmake)
cmake_path(GET sdl2_lib_cmake PARENT_PATH sdl2_lib)
cmake_path(GET sdl2_lib PARENT_PATH sdl2_prefix)
find_file(SDL2_LICENSE LICENSE.txt PATHS ${sdl2_prefix}/share/licenses/SDL2 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(SDL2_VERSION ${SDL2_VERSION})
configure_file(data/windows/README.txt ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt @ONLY)
set(zip_folder attractor-${PROJECT_VERSION}-windows-x86_64)
set(zip_stage ${CMAKE_CURRENT_BINARY_DIR}/zip-stage)
set(zip_file ${CMAKE_CURRENT_BINARY_DIR}/${zip_folder}.zip)
add_custom_command(OUTPUT ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_stage}/${zip_folder}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:attractor> ${sdl2_dll} ${zip_stage}/${zip_folder}/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${zip_stage}/${zip_folder}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${SDL2_LICENSE} ${zip_stage}/${zip_folder}/SDL2-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt ${zip_stage}/${zip_folder}/README.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${zip_stage} ${CMAKE_COMMAND} -E tar cf ${zip_file} --format=zip ${zip_folder}
  DEPENDS attractor ${sdl2_dll} ${PROJECT_SOURCE_DIR}/LICENSE ${SDL2_LICENSE} ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt
  COMMENT "Making ${zip_folder}.zip")
add_custom_target(windows_zip DEPENDS ${zip_file})

if(ATTRACTOR_TESTS)
  # The program's own run on a chosen presenter, for tests/windows_test.sh: a console program,
  # so that it can say on stdout which presenter it got, beside a copy of SDL2.dll.
  add_executable(forced_presenter tests/forced_presenter.cpp)
  target_link_libraries(forced_presenter PRIVATE attractor_options display window_icon)
  add_custom_command(TARGET forced_presenter POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${sdl2_dll} ${CMAKE_BINARY_DIR}/)
  enable_testing()
  set(ATTRACTOR_FIELD_ONLY ON)
  add_subdirectory(tests)
endif()
