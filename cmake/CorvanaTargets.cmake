# Compile settings shared by every target we write ourselves. Library headers come in
# through imported targets and are treated as system headers, so -Werror only judges our code.
# Sanitizer builds turn CORVANA_WERROR off: GCC's flow warnings misfire under instrumentation.
option(CORVANA_WERROR "Treat compiler warnings in our code as errors" ON)
function(corvana_target_defaults target)
    set(werror -Werror)
    if(NOT CORVANA_WERROR)
        set(werror)
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic ${werror} -Wno-missing-field-initializers)
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()

# One Qt Test executable per source file, registered with CTest under a label. NEEDS names the
# programs the test starts (corvana-signal, corvana-peer), which are then built before it.
# PRELUDE names the shared precompiled header it is compiled with (corvana_add_test_prelude),
# corvana_test_prelude unless told otherwise.
#   corvana_add_test(SOURCE tst_x.cpp LABEL unit [LIBS ...] [ENV ...] [TIMEOUT s] [NEEDS ...]
#                    [PRELUDE name])
function(corvana_add_test)
    cmake_parse_arguments(T "" "SOURCE;LABEL;TIMEOUT;PRELUDE" "LIBS;ENV;NEEDS" ${ARGN})
    get_filename_component(name ${T_SOURCE} NAME_WE)
    # A test that starts a program through its fixture but does not say so would run against a
    # stale or missing binary after an incremental build.
    file(READ ${T_SOURCE} text)
    foreach(pair "signal_server_launcher.h|corvana-signal" "peer_process.h|corvana-peer")
        string(REPLACE "|" ";" pair "${pair}")
        list(GET pair 0 fixture)
        list(GET pair 1 program)
        if(text MATCHES "${fixture}" AND NOT program IN_LIST T_NEEDS)
            message(FATAL_ERROR "${name} uses ${fixture}: add NEEDS ${program} where it is declared")
        endif()
    endforeach()
    add_executable(${name} ${T_SOURCE})
    if(T_NEEDS)
        add_dependencies(${name} ${T_NEEDS})
    endif()
    corvana_target_defaults(${name})
    corvana_test_compile_options(${name})
    target_link_libraries(${name} PRIVATE corvana_core corvana_test_fixtures Qt6::Test ${T_LIBS})
    if(NOT T_PRELUDE)
        set(T_PRELUDE corvana_test_prelude)
    endif()
    corvana_use_test_prelude(${name} ${T_PRELUDE})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    if(CORVANA_SANITIZE)
        # Instrumented programs run a few times slower.
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_DISABLE_STACK_DUMP=1;CORVANA_BUILD_DIR=${CMAKE_BINARY_DIR};CORVANA_ASSET_DIR=${CMAKE_BINARY_DIR}/data/assets;${T_ENV}")
endfunction()
