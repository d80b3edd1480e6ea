# The Windows host program, built by a MinGW-w64 cross-build (see tests/windows). Win32 only.
# CORVANA_APP_ICON may name the application's .ico (rendered by the Linux build); without it the
# program has no icon resource.
set(CORVANA_RUNNER_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(corvana_runner_window STATIC
    ${CORVANA_RUNNER_DIR}/command_line_win.cpp
    ${CORVANA_RUNNER_DIR}/console_win.cpp
    ${CORVANA_RUNNER_DIR}/engine_library_win.cpp
    ${CORVANA_RUNNER_DIR}/host_window_win.cpp
    ${CORVANA_RUNNER_DIR}/project_description_win.cpp
    ${CORVANA_RUNNER_DIR}/title_bar_theme_win.cpp
    ${CORVANA_RUNNER_DIR}/view_controller_win.cpp
    ${CORVANA_RUNNER_DIR}/win32_window_win.cpp)
target_include_directories(corvana_runner_window PUBLIC ${CORVANA_RUNNER_DIR})
target_link_libraries(corvana_runner_window PUBLIC dwmapi shcore ole32 shell32 advapi32 user32)

set(CORVANA_APP_ICON "" CACHE FILEPATH "The application icon (.ico) for the program's resources")
set(icon_line "")
if(CORVANA_APP_ICON)
    set(icon_line "101 ICON \"${CORVANA_APP_ICON}\"")
endif()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/runner_resources.rc CONTENT
"#include <windows.h>
${icon_line}
CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${CORVANA_RUNNER_DIR}/corvana.exe.manifest\"
")

add_executable(corvana WIN32 ${CORVANA_RUNNER_DIR}/main_win.cpp ${CMAKE_CURRENT_BINARY_DIR}/runner_resources.rc)
target_link_libraries(corvana PRIVATE corvana_runner_window)
target_link_options(corvana PRIVATE -municode -static)
