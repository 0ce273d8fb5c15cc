# One library per top-level folder, sources globbed so that a new file needs no CMake edit;
# the *Tests.cpp files beside the code form one GoogleTest binary per folder.

set(TOVIK_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)

# CI presets compile several sources of a target as one (unity batches) to keep cold builds short,
# so names in a source's anonymous namespace must be unique within its target. GCC then sees an
# anonymous-namespace type used by a class of a header as if both came from headers; that warning
# says nothing about the program as built file by file, so unity builds silence it.
set(TOVIK_UNITY_BATCH_SIZE 0 CACHE STRING "Sources compiled as one in unity batches (0 or 1: file by file)")
if(TOVIK_UNITY_BATCH_SIZE GREATER 1 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND TOVIK_WARNINGS -Wno-subobject-linkage)
endif()

# Unity batches of our own making: CMake's include each source by its absolute path, so a batch
# compiled in one clone never matches the same batch of another clone in the compiler cache.
# These include each source by its path from the source root (found through the root's include
# directory), so the same batch is the same text in every clone. A source with flags of its own
# is compiled alone, as CMake's batches do.
function(tovik_unity_batches target)
    if(TOVIK_UNITY_BATCH_SIZE LESS 2)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(members "")
    set(batch "")
    set(count 0)
    set(index 0)
    set(directory "${CMAKE_BINARY_DIR}/unity/${target}")
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        get_source_file_property(definitions "${source}" COMPILE_DEFINITIONS)
        get_source_file_property(options "${source}" COMPILE_OPTIONS)
        if(definitions OR options)
            continue()
        endif()
        file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${source}")
        string(APPEND batch "#include \"${relative}\"\n")
        list(APPEND members "${source}")
        math(EXPR count "${count} + 1")
        if(count EQUAL TOVIK_UNITY_BATCH_SIZE)
            file(CONFIGURE OUTPUT "${directory}/batch_${index}.cpp" CONTENT "${batch}")
            target_sources(${target} PRIVATE "${directory}/batch_${index}.cpp")
            math(EXPR index "${index} + 1")
            set(batch "")
            set(count 0)
        endif()
    endforeach()
    if(count GREATER 0)
        file(CONFIGURE OUTPUT "${directory}/batch_${index}.cpp" CONTENT "${batch}")
        target_sources(${target} PRIVATE "${directory}/batch_${index}.cpp")
    endif()
    if(members)
        set_source_files_properties(${members} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
endfunction()

# Batches are made once the whole tree is read, so flags that a source is given later (a path
# only one test learns) still keep it out of them.
function(tovik_defer_unity_batches target)
    # A deferred call reads its arguments when it runs: the name is spliced in now.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL tovik_unity_batches [[${target}]])")
endfunction()

# A program a target runs (a test child, the signer) is needed only once the target is linked.
# A target dependency would hold back every compile of the target (and of every target linking
# it) until that program is built; a dependency of the link step alone lets them all start at
# once.
function(tovik_link_after target)
    foreach(program IN LISTS ARGN)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:${program}>")
    endforeach()
endfunction()

function(tovik_apply_warnings target)
    target_compile_options(${target} PRIVATE ${TOVIK_WARNINGS})
    if(TOVIK_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# ctest lists a binary's tests before it runs them (PRE_TEST discovery). A sanitizer build's test
# binary, hundreds of megabytes, can take longer than GoogleTest's five seconds to start and list
# them on a loaded machine, and a listing cut short fails every test of the binary.
set(TOVIK_DISCOVERY_TIMEOUT 120)

function(tovik_add_component name)
    cmake_parse_arguments(ARG "UNITY_TESTS;HEAVY" "" "PUBLIC_DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${name}/*.cpp" "${CMAKE_SOURCE_DIR}/${name}/*.hpp")
    set(sources "")
    set(tests "")
    foreach(file IN LISTS all_sources)
        file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/${name}" "${file}")
        if(rel IN_LIST ARG_EXCLUDE)
            continue()
        endif()
        if(name STREQUAL "Platform" AND rel MATCHES "^(Testing|Tools|Media|Fonts)/")
            continue()
        endif()
        if(file MATCHES "Tests\\.cpp$")
            list(APPEND tests "${file}")
        else()
            list(APPEND sources "${file}")
        endif()
    endforeach()

    set(cpp_sources "${sources}")
    list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
    if(cpp_sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
        target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
        tovik_apply_warnings(${name})
        tovik_defer_unity_batches(${name})
        if(ARG_HEAVY)
            set_target_properties(${name} PROPERTIES JOB_POOL_COMPILE tovik_heavy)
        endif()
    else()
        # A folder without compiled code yet still carries its headers and dependencies.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
    endif()

    # The signer's own small build (the development-key bootstrap) has no test support to link.
    if(tests AND NOT TOVIK_SIGNER_ONLY)
        add_executable(${name}Tests ${tests})
        target_link_libraries(${name}Tests PRIVATE ${name} PlatformTesting ${ARG_PRIVATE_DEPS}
            GTest::gmock GTest::gtest GTest::gtest_main)
        tovik_link_after(${name}Tests tovik-test-program)
        if(ARG_HEAVY)
            set_target_properties(${name}Tests PROPERTIES JOB_POOL_COMPILE tovik_heavy)
        endif()
        tovik_apply_warnings(${name}Tests)
        # The other test files keep their fixtures and helpers to themselves under short names,
        # so they are compiled one by one.
        if(ARG_UNITY_TESTS)
            tovik_defer_unity_batches(${name}Tests)
            # A local that reuses the name of another file's helper is no fault of either file.
            if(TOVIK_UNITY_BATCH_SIZE GREATER 1)
                target_compile_options(${name}Tests PRIVATE -Wno-shadow)
            endif()
        endif()
        # Labelled by binary, so a preset can run one component's tests (scripts/test, tsan).
        gtest_discover_tests(${name}Tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${TOVIK_DISCOVERY_TIMEOUT}
            PROPERTIES ENVIRONMENT "TOVIK_TESTING=1" TIMEOUT 300 LABELS ${name}Tests)
    endif()
endfunction()

function(tovik_add_testing_library)
    file(GLOB_RECURSE testing_sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/Platform/Testing/*.cpp" "${CMAKE_SOURCE_DIR}/Platform/Testing/*.hpp")
    list(FILTER testing_sources EXCLUDE REGEX "Tests\\.cpp$")
    list(FILTER testing_sources EXCLUDE REGEX "/TestProgram/")
    list(FILTER testing_sources EXCLUDE REGEX "/TestPlaces\\.cpp$")
    add_library(PlatformTesting STATIC ${testing_sources})
    target_include_directories(PlatformTesting PUBLIC "${CMAKE_SOURCE_DIR}")
    # Compiled into every program that links the test support, so each one sets where its tests
    # keep what a program keeps in the home, whether or not a test of it names those places.
    target_sources(PlatformTesting INTERFACE "${CMAKE_SOURCE_DIR}/Platform/Testing/TestPlaces.cpp")
    target_link_libraries(PlatformTesting PUBLIC Platform GTest::gmock GTest::gtest
        PRIVATE nlohmann_json::nlohmann_json)
    tovik_apply_warnings(PlatformTesting)
    tovik_defer_unity_batches(PlatformTesting)

    # The real child that tests start; built whenever a test binary is (tovik_link_after).
    add_executable(tovik-test-program "${CMAKE_SOURCE_DIR}/Platform/Testing/TestProgram/TestProgram.cpp")
    target_link_libraries(tovik-test-program PRIVATE Platform)
    tovik_apply_warnings(tovik-test-program)
    # Only the files that use them learn these paths, so the rest compiles the same in every clone.
    set_source_files_properties("${CMAKE_SOURCE_DIR}/Platform/Testing/TestProgram.cpp" PROPERTIES
        COMPILE_DEFINITIONS "TOVIK_TEST_PROGRAM=\"$<TARGET_FILE:tovik-test-program>\"")
    set_source_files_properties("${CMAKE_SOURCE_DIR}/Platform/Testing/SceneFiles.cpp" PROPERTIES
        COMPILE_DEFINITIONS "TOVIK_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"")
endfunction()

# The two deliverables exist once their entry points do.
function(tovik_add_deliverables)
    if(EXISTS "${CMAKE_SOURCE_DIR}/ZefDesktopClient/main.cpp")
        add_executable(zef-desktop-client "${CMAKE_SOURCE_DIR}/ZefDesktopClient/main.cpp")
        target_link_libraries(zef-desktop-client PRIVATE ZefDesktopClient)
        set_target_properties(zef-desktop-client PROPERTIES JOB_POOL_COMPILE tovik_heavy)
        tovik_apply_warnings(zef-desktop-client)
    endif()
    get_target_property(zef_type ZefDesktop TYPE)
    if(zef_type STREQUAL "STATIC_LIBRARY")
        block()
            add_library(ZefDesktopShared SHARED "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
            set_target_properties(ZefDesktopShared PROPERTIES OUTPUT_NAME ZefDesktop)
            target_link_libraries(ZefDesktopShared PRIVATE
                "$<LINK_LIBRARY:WHOLE_ARCHIVE,ZefDesktop>")
            target_link_options(ZefDesktopShared PRIVATE
                -Wl,--no-undefined
                "-Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/libZefDesktop.map")
            set_target_properties(ZefDesktopShared PROPERTIES
                LINK_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/libZefDesktop.map")
        endblock()
    endif()
endfunction()
