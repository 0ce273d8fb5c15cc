# What a sanitizer build's programs carry of their own, so that a test gives the same answer
# under `ctest --preset`, a plain `ctest` in the build tree and a run by hand: every executable
# links Platform/Testing/Sanitizers/SanitizerDefaults.c, which gives its runtimes their options and
# the rules of scripts/lsan.supp and scripts/tsan.supp. Only what GLib reads from the environment
# (G_SLICE) stays a test property (TOVIK_GLIB_TEST_PROPERTIES), set on the tests that run GLib.

set(TOVIK_ADDRESS_SANITIZER OFF)
set(TOVIK_UNDEFINED_SANITIZER OFF)
set(TOVIK_THREAD_SANITIZER OFF)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
    set(TOVIK_ADDRESS_SANITIZER ON)
endif()
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
    set(TOVIK_UNDEFINED_SANITIZER ON)
endif()
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*thread")
    set(TOVIK_THREAD_SANITIZER ON)
endif()

# GLib's slice allocator hands out GStreamer's objects from blocks of its own: each object is its
# own allocation, so that a leaked one is seen, only with G_SLICE=always-malloc. GLib reads it while
# its libraries load, before any code of the program runs, so the environment has to carry it.
set(TOVIK_GLIB_TEST_PROPERTIES "")
if(TOVIK_ADDRESS_SANITIZER)
    set(TOVIK_GLIB_TEST_PROPERTIES ENVIRONMENT_MODIFICATION "G_SLICE=set:always-malloc")
endif()

# Warnings of the C sources (the demo host, the sanitizer support).
function(tovik_apply_c_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
    if(TOVIK_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# The rules of a suppression file as a C string literal, one rule a line, comments left out.
function(tovik_rules_literal variable file)
    # A CMake list is split at semicolons, which no rule of ours holds.
    file(STRINGS "${file}" split REGEX "^[ \t]*[^# \t].*;")
    if(split)
        message(FATAL_ERROR "${file}: a rule holds a semicolon: ${split}")
    endif()
    file(STRINGS "${file}" lines REGEX "^[ \t]*[^# \t]")
    set(literal "\"\"")
    foreach(line IN LISTS lines)
        string(REPLACE "\\" "\\\\" line "${line}")
        string(REPLACE "\"" "\\\"" line "${line}")
        string(APPEND literal " \\\n    \"${line}\\n\"")
    endforeach()
    set(${variable} "${literal}" PARENT_SCOPE)
endfunction()

function(tovik_add_sanitizer_support)
    set(directory "${CMAKE_SOURCE_DIR}/Platform/Testing/Sanitizers")
    # What a leak check needs to name its rules' frames; built in every preset for its tests.
    add_library(tovik-leak-frame-names STATIC "${directory}/LeakFrameNames.c" "${directory}/LeakFrameNames.h")
    target_include_directories(tovik-leak-frame-names PUBLIC "${CMAKE_SOURCE_DIR}")
    # The runtimes call into this code while they start.
    target_compile_options(tovik-leak-frame-names PRIVATE -fno-sanitize=all)
    tovik_apply_c_warnings(tovik-leak-frame-names)
    if(NOT TOVIK_ADDRESS_SANITIZER AND NOT TOVIK_UNDEFINED_SANITIZER AND NOT TOVIK_THREAD_SANITIZER)
        return()
    endif()

    set(rules "${CMAKE_SOURCE_DIR}/scripts/lsan.supp" "${CMAKE_SOURCE_DIR}/scripts/tsan.supp")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rules})
    tovik_rules_literal(leak_rules "${CMAKE_SOURCE_DIR}/scripts/lsan.supp")
    tovik_rules_literal(race_rules "${CMAKE_SOURCE_DIR}/scripts/tsan.supp")
    set(header "/* Made by cmake/Sanitizers.cmake from scripts/lsan.supp and scripts/tsan.supp. */\n")
    string(APPEND header "#define TOVIK_LEAK_RULES ${leak_rules}\n#define TOVIK_RACE_RULES ${race_rules}\n")
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/sanitizers/SanitizerRules.h" CONTENT "@header@" @ONLY)

    set(definitions "")
    foreach(kind ADDRESS UNDEFINED THREAD)
        if(TOVIK_${kind}_SANITIZER)
            list(APPEND definitions TOVIK_${kind}_SANITIZER)
        endif()
    endforeach()
    # clang's runtime names frames only through the LLVM symbolizer, which it looks for on PATH;
    # the one of the compiler's own release, beside it, is named outright, whatever PATH a run has.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        get_filename_component(compiler "${CMAKE_CXX_COMPILER}" REALPATH)
        get_filename_component(compiler_directory "${compiler}" DIRECTORY)
        find_program(TOVIK_LLVM_SYMBOLIZER llvm-symbolizer HINTS "${compiler_directory}")
        set(symbolizer "${TOVIK_LLVM_SYMBOLIZER}")
        if(NOT symbolizer)
            set(symbolizer "")
        endif()
        list(APPEND definitions "TOVIK_LLVM_SYMBOLIZER=\"${symbolizer}\"")
    endif()
    # Two kinds: a program that runs GLib in its own process also unwinds fully and checks at its
    # start that its leak rules' frames can be named.
    foreach(variant IN ITEMS "" "-glib")
        set(target tovik-sanitizer-defaults${variant})
        add_library(${target} OBJECT "${directory}/SanitizerDefaults.c")
        target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
        target_compile_definitions(${target} PRIVATE ${definitions})
        target_compile_options(${target} PRIVATE -fno-sanitize=all)
        tovik_apply_c_warnings(${target})
    endforeach()
    target_compile_definitions(tovik-sanitizer-defaults-glib PRIVATE TOVIK_RUNS_GLIB)
    target_link_libraries(tovik-sanitizer-defaults-glib INTERFACE tovik-leak-frame-names)
endfunction()

function(tovik_executables_of variable directory)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    set(executables "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            list(APPEND executables ${target})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        tovik_executables_of(inner "${subdirectory}")
        list(APPEND executables ${inner})
    endforeach()
    set(${variable} ${executables} PARENT_SCOPE)
endfunction()

# Once every target is defined: each executable of a sanitizer build links the defaults, the GLib
# kind when it links GStreamer or the media library.
function(tovik_give_executables_sanitizer_defaults)
    if(NOT TARGET tovik-sanitizer-defaults)
        return()
    endif()
    tovik_executables_of(executables "${CMAKE_SOURCE_DIR}")
    foreach(target IN LISTS executables)
        get_target_property(libraries ${target} LINK_LIBRARIES)
        if("TovikMedia" IN_LIST libraries OR "PkgConfig::GSTREAMER" IN_LIST libraries)
            target_link_libraries(${target} PRIVATE tovik-sanitizer-defaults-glib)
        else()
            target_link_libraries(${target} PRIVATE tovik-sanitizer-defaults)
        endif()
    endforeach()
endfunction()
