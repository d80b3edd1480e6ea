# Compile settings shared by every target we write ourselves. Library headers come in
# through imported targets and are treated as system headers, so -Werror only judges our code.
function(corvana_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()

# One Qt Test executable per source file, registered with CTest under a label.
#   corvana_add_test(SOURCE tst_x.cpp LABEL unit [LIBS ...] [ENV ...] [TIMEOUT s])
function(corvana_add_test)
    cmake_parse_arguments(T "" "SOURCE;LABEL;TIMEOUT" "LIBS;ENV" ${ARGN})
    get_filename_component(name ${T_SOURCE} NAME_WE)
    add_executable(${name} ${T_SOURCE})
    corvana_target_defaults(${name})
    target_link_libraries(${name} PRIVATE corvana_core corvana_test_fixtures Qt6::Test ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CORVANA_BUILD_DIR=${CMAKE_BINARY_DIR};CORVANA_ASSET_DIR=${CMAKE_BINARY_DIR}/data/assets;${T_ENV}")
    target_compile_definitions(${name} PRIVATE CORVANA_TEST_DEFAULT_URL="${CORVANA_SIGNALING_URL}")
endfunction()
