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

# What the code the runtimes call while they start is compiled with: no instrumentation, and no
# loop turned into a call of the C library, whose functions the runtimes intercept only later.
set(TOVIK_RUNTIME_START_OPTIONS -fno-sanitize=all -fno-builtin)
if(CMAKE_C_COMPILER_ID STREQUAL "GNU")
    list(APPEND TOVIK_RUNTIME_START_OPTIONS -fno-tree-loop-distribute-patterns)
endif()

function(tovik_add_sanitizer_support)
    set(directory "${CMAKE_SOURCE_DIR}/Platform/Testing/Sanitizers")
    # What a leak check needs to name its rules' frames; built in every preset for its tests.
    add_library(tovik-leak-frame-names STATIC "${directory}/LeakFrameNames.c" "${directory}/LeakFrameNames.h")
    target_include_directories(tovik-leak-frame-names PUBLIC "${CMAKE_SOURCE_DIR}")
    # The runtimes call into this code while they start, before they intercept the C library's
    # functions: no loop of it may become a call of one.
    target_compile_options(tovik-leak-frame-names PRIVATE ${TOVIK_RUNTIME_START_OPTIONS})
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
    # clang's runtime names frames only through the LLVM symbolizer, which it looks for on PATH. A
    # program looks for one itself when it starts (SanitizerDefaults.c) and names it outright,
    # whatever PATH a run has: first the one of the compiler's own release, found beside it here,
    # which an LLVM upgrade may have taken away since.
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
    # Two kinds: a program that runs GLib in its own process also unwinds fully, keeps the first
    # block of GLib's quark table out of its leak report and checks at its start that its leak
    # rules' frames can be named.
    foreach(variant IN ITEMS "" "-glib")
        set(target tovik-sanitizer-defaults${variant})
        add_library(${target} OBJECT "${directory}/SanitizerDefaults.c")
        target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
        target_compile_definitions(${target} PRIVATE ${definitions})
        target_compile_options(${target} PRIVATE ${TOVIK_RUNTIME_START_OPTIONS})
        tovik_apply_c_warnings(${target})
        target_link_libraries(${target} INTERFACE tovik-leak-frame-names)
    endforeach()
    target_compile_definitions(tovik-sanitizer-defaults-glib PRIVATE TOVIK_RUNS_GLIB)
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

# Whether `target` runs GLib in its own process: whether GLib is among the libraries of its whole
# link closure, what it links and, however deep, what each library target it reaches links in turn
# (a shared library's own libraries included, which load with it), GStreamer's imported target
# naming GLib's library file among its own.
function(tovik_runs_glib variable target)
    set(pending "${target}")
    set(seen "")
    while(pending)
        list(POP_FRONT pending item)
        # What the libraries' lists hold besides plain names: $<LINK_ONLY:name> for a static
        # library's private dependencies, $<LINK_LIBRARY:feature,names> for whole archives, and
        # ::@(directory) markers of targets linked from other directories.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        if(item MATCHES "^\\$<LINK_LIBRARY:[^,]*,(.*)>$")
            string(REPLACE "," ";" inner "${CMAKE_MATCH_1}")
            list(APPEND pending ${inner})
            continue()
        endif()
        if(item STREQUAL "" OR item MATCHES "^::@" OR item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${item}")
        if(item MATCHES "(^|/)libglib-2\\.0\\.(so|a)")
            set(${variable} TRUE PARENT_SCOPE)
            return()
        endif()
        if(NOT TARGET "${item}")
            continue()
        endif()
        get_target_property(aliased "${item}" ALIASED_TARGET)
        if(aliased)
            list(APPEND pending "${aliased}")
            continue()
        endif()
        foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(libraries "${item}" ${property})
            if(libraries)
                list(APPEND pending ${libraries})
            endif()
        endforeach()
    endwhile()
    set(${variable} FALSE PARENT_SCOPE)
endfunction()

# Once every target is defined: each executable of a sanitizer build links the defaults, the GLib
# kind when it runs GLib.
function(tovik_give_executables_sanitizer_defaults)
    if(NOT TARGET tovik-sanitizer-defaults)
        return()
    endif()
    tovik_executables_of(executables "${CMAKE_SOURCE_DIR}")
    foreach(target IN LISTS executables)
        tovik_runs_glib(glib ${target})
        if(glib)
            target_link_libraries(${target} PRIVATE tovik-sanitizer-defaults-glib)
        else()
            target_link_libraries(${target} PRIVATE tovik-sanitizer-defaults)
        endif()
    endforeach()
endfunction()
