# Compiles a library's sources in batches: one generated source includes several of them, so
# the heavy headers they all include (Qt, QCoro, nlohmann::json) are parsed, and the templates
# they share instantiated and optimised, once per batch instead of once per source. On two cores
# that takes the libraries' cold compile from about eight minutes of processor time to under
# three.
#
# CMake's own UNITY_BUILD names each source by its absolute path, which differs between clones,
# so a fresh clone's batches would miss the compile cache's direct lookup. These name each source
# relative to `root`, which must be one of the target's include folders.
#
# A source that cannot share a translation unit with others (the X11 headers' macros, for one)
# sets SKIP_UNITY_BUILD_INCLUSION and is compiled on its own. CORVANA_BATCH_SOURCES=OFF compiles
# every source on its own, for a quicker rebuild of one edited file.
option(CORVANA_BATCH_SOURCES "Compile each library's sources in batches (faster cold builds)" ON)
set(CORVANA_BATCH_SIZE 8 CACHE STRING "Sources per batch")

function(corvana_batch_sources target root)
    if(NOT CORVANA_BATCH_SOURCES)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
    set(batch_text "")
    set(batch_count 0)
    set(index 0)
    set(batches)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
        if(skip)
            continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
        file(RELATIVE_PATH relative ${root} ${path})
        # Generated sources (moc, QML type registrations) stay as they are.
        if(relative MATCHES "^\\.\\." OR IS_ABSOLUTE "${relative}")
            continue()
        endif()
        string(APPEND batch_text "#include \"${relative}\"\n")
        set_source_files_properties(${source} PROPERTIES HEADER_FILE_ONLY ON)
        math(EXPR batch_count "${batch_count} + 1")
        if(batch_count EQUAL CORVANA_BATCH_SIZE)
            list(APPEND batches ${out_dir}/batch_${index}.cpp)
            file(CONFIGURE OUTPUT ${out_dir}/batch_${index}.cpp CONTENT "${batch_text}")
            math(EXPR index "${index} + 1")
            set(batch_text "")
            set(batch_count 0)
        endif()
    endforeach()
    if(batch_count GREATER 0)
        list(APPEND batches ${out_dir}/batch_${index}.cpp)
        file(CONFIGURE OUTPUT ${out_dir}/batch_${index}.cpp CONTENT "${batch_text}")
    endif()
    # In a batch every source is an included file, where GCC takes a type from an anonymous
    # namespace inside another type (a coroutine's frame) for one a header would leak.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS "-Wno-subobject-linkage")
    endif()
    target_sources(${target} PRIVATE ${batches})
endfunction()
