# Compiles a library's sources in batches: one generated source includes several of them, so
# the heavy headers they all include (Qt, QCoro, nlohmann::json) are parsed, and the templates
# they share instantiated and optimised, once per batch instead of once per source. On two cores
# that took the libraries' cold compile from about eight minutes of processor time to four and a
# half.
#
# CMake's own UNITY_BUILD names each source by its absolute path, which differs between clones,
# so a fresh clone's batches would miss the compile cache's direct lookup. These name each source
# relative to the target's own folder, which is added to its include folders.
#
# A source that cannot share a translation unit with others (the X11 headers' macros, for one)
# sets SKIP_UNITY_BUILD_INCLUSION and is compiled on its own. CORVANA_BATCH_SOURCES=OFF compiles
# every source on its own, for a quicker rebuild of one edited file.
option(CORVANA_BATCH_SOURCES "Compile each library's sources in batches (faster cold builds)" ON)
set(CORVANA_BATCH_SIZE 8 CACHE STRING "Sources per batch")

#   corvana_batch_sources(target [GENERATED regex])
# GENERATED batches instead the generated sources under the current build folder whose paths
# there match the expression (qmlcachegen's compiled QML, say: each in a namespace of its own).
function(corvana_batch_sources target)
    if(NOT CORVANA_BATCH_SOURCES)
        return()
    endif()
    cmake_parse_arguments(B "" "GENERATED" "" ${ARGN})
    get_target_property(sources ${target} SOURCES)
    if(B_GENERATED)
        set(root ${CMAKE_CURRENT_BINARY_DIR})
    else()
        get_target_property(root ${target} SOURCE_DIR)
    endif()
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
    # Sources are batched with others of their own folder only, so a name local to one source
    # can only clash with another in the same folder, and a new file moves only its folder's
    # batches.
    set(folders)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
        if(skip)
            continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${root})
        file(RELATIVE_PATH relative ${root} ${path})
        # Generated sources (moc, QML type registrations) stay as they are, unless asked for.
        if(relative MATCHES "^\\.\\." OR IS_ABSOLUTE "${relative}")
            continue()
        endif()
        if(B_GENERATED AND NOT relative MATCHES "${B_GENERATED}")
            continue()
        endif()
        set_source_files_properties(${source} PROPERTIES HEADER_FILE_ONLY ON)
        get_filename_component(folder "${relative}" DIRECTORY)
        string(MAKE_C_IDENTIFIER "batch_${folder}" key)
        if(NOT key IN_LIST folders)
            list(APPEND folders ${key})
            set(files_${key})
        endif()
        list(APPEND files_${key} ${relative})
    endforeach()
    set(batches)
    foreach(key IN LISTS folders)
        list(LENGTH files_${key} count)
        # As many batches as the size allows, of even length: ten sources make two of five.
        math(EXPR parts "(${count} + ${CORVANA_BATCH_SIZE} - 1) / ${CORVANA_BATCH_SIZE}")
        math(EXPR per_part "(${count} + ${parts} - 1) / ${parts}")
        math(EXPR last "${parts} - 1")
        foreach(index RANGE ${last})
            math(EXPR first "${index} * ${per_part}")
            list(SUBLIST files_${key} ${first} ${per_part} part)
            list(TRANSFORM part REPLACE "(.+)" "#include \"\\1\"\n")
            string(JOIN "" text ${part})
            file(CONFIGURE OUTPUT ${out_dir}/${key}_${index}.cpp CONTENT "${text}")
            list(APPEND batches ${out_dir}/${key}_${index}.cpp)
        endforeach()
    endforeach()
    if(NOT batches)
        return()
    endif()
    # In a batch every source is an included file, where GCC takes a type from an anonymous
    # namespace inside another type (a coroutine's frame) for one a header would leak.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS "-Wno-subobject-linkage")
    endif()
    target_sources(${target} PRIVATE ${batches})
    target_include_directories(${target} PRIVATE ${root})
endfunction()
