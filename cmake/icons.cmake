# icons.cmake - the icon, drawn as SVG, rendered to PNG sizes at build time for the desktop's
# icon theme; the 64 px one is also built into the program for its window (the window_icon
# library). The desktop build only: the web page shows data/attractor.svg itself.
include(GNUInstallDirs)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
# python3 decodes the 64 px PNG for the window icon (cmake/png_rgba.py): no image library needed.
find_program(PYTHON3 python3 REQUIRED)
set(ATTRACTOR_ICON_SIZES 16 24 32 48 64 128 256)
set(icon_pngs)
foreach(size ${ATTRACTOR_ICON_SIZES})
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/attractor.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${PROJECT_SOURCE_DIR}/data/attractor.svg -o ${png}
    DEPENDS ${PROJECT_SOURCE_DIR}/data/attractor.svg
    COMMENT "Rendering the ${size}x${size} icon")
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(icons ALL DEPENDS ${icon_pngs})

set(window_icon_rgba ${CMAKE_CURRENT_BINARY_DIR}/icons/window-icon.rgba)
set(window_icon_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/window_icon.cpp)
add_custom_command(OUTPUT ${window_icon_cpp}
  COMMAND ${PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/png_rgba.py ${CMAKE_CURRENT_BINARY_DIR}/icons/64x64/attractor.png
          ${window_icon_rgba}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${window_icon_rgba} -DOUTPUT=${window_icon_cpp} -DSIZE=64
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_icon.cmake
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/icons/64x64/attractor.png ${PROJECT_SOURCE_DIR}/cmake/png_rgba.py
          ${PROJECT_SOURCE_DIR}/cmake/embed_icon.cmake
  COMMENT "Building the window icon into the program")
add_library(window_icon OBJECT ${window_icon_cpp})
target_include_directories(window_icon PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(window_icon PRIVATE attractor_options)
