# The third-party headers nearly every test includes, parsed once into a precompiled header that
# the tests share instead of once per test: about 1.5 s of each test's 3–7 s compile.
#
# A precompiled header only serves compiles whose macros agree with it where its headers look,
# and QtTest's headers read QT_WIDGETS_LIB, so there is one for the tests without Qt Widgets and
# one for those with. Only system headers go in: a change to the project's own headers then
# never rebuilds it, and the generated header names no path of this clone, so another clone
# finds it (and the tests built on it) in the compile cache.
#
# GCC only (the fuzz build uses clang). CORVANA_TEST_PRELUDE=OFF compiles every test on its own.
option(CORVANA_TEST_PRELUDE "Share one precompiled header of third-party headers between the tests" ON)

set(CORVANA_TEST_PRELUDE_HEADERS
    # QCOMPARE on JSON values weighs QTest's qfloat16 overload, which needs the complete type.
    <QFloat16> <QTest> <QSignalSpy>
    <QObject> <QString> <QStringList> <QTimer> <QPointer> <QProcess> <QFile> <QDir>
    <QTemporaryDir> <QDateTime> <QImage>
    <qcoro/qcorotask.h> <nlohmann/json.hpp>
    <chrono> <functional> <memory> <optional> <string> <vector>)

# Options every test and its prelude share. A test's own code is compiled for building fast, not
# for running fast: at -O1 with line tables only it compiles in about 60 % of the time, and what
# it tests is built as usual.
#
# Qt Test writes the test's source and build folders into the program, and only QFINDTESTDATA,
# unused here, reads them. Left as they are they would differ between the tests of tests/ and
# tests/fuzz, and between clones, so the precompiled header would serve neither and one clone's
# compile cache would not serve the next.
function(corvana_test_compile_options target)
    set_target_properties(${target} PROPERTIES QT_TESTCASE_BUILDDIR ".")
    # GStreamer's flags bring -pthread, which defines _REENTRANT: every test takes it, so that
    # those linking GStreamer can use the precompiled header too.
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1> -UQT_TESTCASE_SOURCEDIR -pthread)
    target_compile_definitions(${target} PRIVATE CORVANA_TEST_DEFAULT_URL="${CORVANA_SIGNALING_URL}")
endfunction()

function(corvana_test_prelude_enabled out)
    if(CORVANA_TEST_PRELUDE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# corvana_add_test_prelude(NAME LIBS ...): a target holding a precompiled header built with the
# flags a test linking LIBS gets.
function(corvana_add_test_prelude name)
    corvana_test_prelude_enabled(enabled)
    if(NOT enabled)
        return()
    endif()
    cmake_parse_arguments(P "" "" "LIBS" ${ARGN})
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
    if(NOT EXISTS ${stub})
        file(WRITE ${stub} "// Only here to give the precompiled header a target.\n")
    endif()
    add_library(${name} OBJECT ${stub})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    corvana_target_defaults(${name})
    corvana_test_compile_options(${name})
    target_link_libraries(${name} PRIVATE corvana_core corvana_test_fixtures Qt6::Test ${P_LIBS})
    target_precompile_headers(${name} PRIVATE ${CORVANA_TEST_PRELUDE_HEADERS})
    # The compile cache can only look a compile that uses a precompiled header up by its
    # preprocessed text when the compiler names the header there.
    target_compile_options(${name} PRIVATE -fpch-preprocess)
endfunction()

# Makes a test use the prelude NAME.
function(corvana_use_test_prelude target name)
    corvana_test_prelude_enabled(enabled)
    if(NOT enabled)
        return()
    endif()
    if(NOT TARGET ${name})
        message(FATAL_ERROR "${target}: no test prelude ${name} (corvana_add_test_prelude makes one)")
    endif()
    target_precompile_headers(${target} REUSE_FROM ${name})
    # A test whose macros came to differ from its prelude's is only compiled more slowly, and the
    # warning says why.
    target_compile_options(${target} PRIVATE -fpch-preprocess -Wno-error=invalid-pch)
    # The generated moc file of a test that includes its own moc output is empty: loading the
    # header there would cost more than it saves.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
