# One library per top-level folder, sources globbed so that a new file needs no CMake edit;
# the *Tests.cpp files beside the code form one GoogleTest binary per folder.

set(TOVIK_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)

# CI presets compile several sources of a target as one (unity builds) to keep cold builds short,
# so names in a source's anonymous namespace must be unique within its target. GCC then sees an
# anonymous-namespace type used by a class of a header as if both came from headers; that warning
# says nothing about the program as built file by file, so unity builds silence it.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND TOVIK_WARNINGS -Wno-subobject-linkage)
endif()

function(tovik_apply_warnings target)
    target_compile_options(${target} PRIVATE ${TOVIK_WARNINGS})
    if(TOVIK_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

function(tovik_add_component name)
    cmake_parse_arguments(ARG "UNITY_TESTS" "" "PUBLIC_DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${name}/*.cpp" "${CMAKE_SOURCE_DIR}/${name}/*.hpp")
    set(sources "")
    set(tests "")
    foreach(file IN LISTS all_sources)
        file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/${name}" "${file}")
        if(rel IN_LIST ARG_EXCLUDE)
            continue()
        endif()
        if(name STREQUAL "Platform" AND rel MATCHES "^(Testing|Tools)/")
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
    else()
        # A folder without compiled code yet still carries its headers and dependencies.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
    endif()

    if(tests)
        add_executable(${name}Tests ${tests})
        target_link_libraries(${name}Tests PRIVATE ${name} PlatformTesting ${ARG_PRIVATE_DEPS}
            GTest::gmock GTest::gtest GTest::gtest_main)
        tovik_apply_warnings(${name}Tests)
        if(ARG_UNITY_TESTS)
            # A local that reuses the name of another file's helper is no fault of either file.
            if(CMAKE_UNITY_BUILD)
                target_compile_options(${name}Tests PRIVATE -Wno-shadow)
            endif()
        else()
            # These test files keep their fixtures and helpers to themselves under short names,
            # so they are compiled one by one.
            set_target_properties(${name}Tests PROPERTIES UNITY_BUILD OFF)
        endif()
        # Labelled by binary, so a preset can run one component's tests (scripts/test, tsan).
        gtest_discover_tests(${name}Tests DISCOVERY_MODE PRE_TEST
            PROPERTIES ENVIRONMENT "TOVIK_TESTING=1" TIMEOUT 300 LABELS ${name}Tests)
    endif()
endfunction()

function(tovik_add_testing_library)
    file(GLOB_RECURSE testing_sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/Platform/Testing/*.cpp" "${CMAKE_SOURCE_DIR}/Platform/Testing/*.hpp")
    list(FILTER testing_sources EXCLUDE REGEX "Tests\\.cpp$")
    list(FILTER testing_sources EXCLUDE REGEX "/TestProgram/")
    add_library(PlatformTesting STATIC ${testing_sources})
    target_include_directories(PlatformTesting PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(PlatformTesting PUBLIC Platform GTest::gmock GTest::gtest
        PRIVATE nlohmann_json::nlohmann_json)
    tovik_apply_warnings(PlatformTesting)

    # The real child that tests start; built whenever a test binary is.
    add_executable(tovik-test-program "${CMAKE_SOURCE_DIR}/Platform/Testing/TestProgram/TestProgram.cpp")
    target_link_libraries(tovik-test-program PRIVATE Platform)
    tovik_apply_warnings(tovik-test-program)
    add_dependencies(PlatformTesting tovik-test-program)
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
