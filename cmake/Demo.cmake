# The demo host application of the library and the end-to-end suite that runs it with the client
# program over a real socket.

set(ZEF_CLIENT_IDENTIFIER "app.tovik.zef-desktop-client" CACHE STRING
    "The signing identifier of zef-desktop-client; the demo host admits only this client")

function(zef_add_demo)
    if(NOT TARGET ZefDesktopShared OR NOT TARGET zef-desktop-client)
        return()
    endif()
    set_target_properties(zef-desktop-client PROPERTIES TOVIK_SIGNING_IDENTIFIER "${ZEF_CLIENT_IDENTIFIER}")
    # The client hashes its whole executable at every run to check its running code, and the
    # host hashes it at its first connection, within the client's handshake budget: debug
    # information would make that file hundreds of megabytes, and the symbol table, which
    # nothing reads at run time, is most of what is left (146 of 161 MB in a debug build, 6 of
    # 12 MB in a release build). The sanitizer builds keep the symbols their reports name.
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
        target_link_options(zef-desktop-client PRIVATE "-Wl,--strip-debug")
    else()
        target_link_options(zef-desktop-client PRIVATE "-Wl,--strip-all")
    endif()

    # A plain C host: libc and libdl only (the sanitizer presets add their runtime at link time).
    add_executable(zef-demo-host "${CMAKE_SOURCE_DIR}/demo/zef-demo-host.c")
    set_target_properties(zef-demo-host PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
    target_link_libraries(zef-demo-host PRIVATE ${CMAKE_DL_LIBS})
    tovik_apply_c_warnings(zef-demo-host)
    target_compile_definitions(zef-demo-host PRIVATE "ZEF_DESKTOP_LIBRARY=\"$<TARGET_FILE:ZefDesktopShared>\"")
    add_dependencies(zef-demo-host ZefDesktopShared)

    # The end-to-end suite links only the platform's utilities: it drives the real programs, and
    # reads their screenshots' text against the face the library draws it in.
    file(GLOB e2e_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/demo/e2e/*.cpp")
    if(NOT e2e_sources)
        return()
    endif()
    # The presets build in build/<preset>: the demo script is run with the preset of this build.
    get_filename_component(preset "${CMAKE_BINARY_DIR}" NAME)
    add_executable(e2e ${e2e_sources})
    target_link_libraries(e2e PRIVATE Platform PlatformFonts PlatformTesting GTest::gtest GTest::gtest_main)
    tovik_apply_warnings(e2e)
    tovik_link_after(e2e zef-demo-host zef-desktop-client ZefDesktopShared tovik-signer tovik-test-program)
    target_compile_definitions(e2e PRIVATE
        "ZEF_DEMO_HOST=\"$<TARGET_FILE:zef-demo-host>\""
        "ZEF_DESKTOP_CLIENT=\"$<TARGET_FILE:zef-desktop-client>\""
        "ZEF_DESKTOP_LIBRARY=\"$<TARGET_FILE:ZefDesktopShared>\""
        "ZEF_CLIENT_IDENTIFIER=\"${ZEF_CLIENT_IDENTIFIER}\""
        "ZEF_DEMO_SCENE=\"${CMAKE_SOURCE_DIR}/demo/scenes/desktop.json\""
        "ZEF_SIGNER=\"$<TARGET_FILE:tovik-signer>\""
        "ZEF_SIGNING_KEY=\"${tovik_signing_key}\""
        "ZEF_SIGNING_CERTIFICATE=\"${tovik_signing_certificate}\""
        "ZEF_BUILD_PRESET=\"${preset}\"" "ZEF_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"")
    # A demo host counts every live process of the user that could host the library and refuses
    # to capture while one of them has not registered in the host's own coordination directory.
    # Each test gives its host a directory of its own, so two hosts that see each other refuse to
    # capture. Where the machine lets us, each test runs in a process-identifier namespace of its
    # own (with its own /proc), where its host sees only the programs of that test, and the tests
    # run side by side; elsewhere they run one at a time.
    execute_process(COMMAND unshare --pid --fork --mount-proc --kill-child true
                    RESULT_VARIABLE e2e_isolation OUTPUT_QUIET ERROR_QUIET)
    set(e2e_side_by_side)
    if(e2e_isolation EQUAL 0)
        set_target_properties(e2e PROPERTIES
            CROSSCOMPILING_EMULATOR "unshare;--pid;--fork;--mount-proc;--kill-child")
    else()
        set(e2e_side_by_side RESOURCE_LOCK zef-demo-host)
    endif()
    # The case that holds every session with waiting clients runs 32 clients at once, each built
    # with the sanitizers (about 4.4 GB together): it takes the room of eight tests, so that a
    # machine running the suite side by side does not run out of memory beside it.
    set(e2e_crowd_of_clients "EndToEndTest.ClientsWaitingForTheirRequestHoldNoSessionAndTheAllowedClientIsServed")
    gtest_discover_tests(e2e DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${TOVIK_DISCOVERY_TIMEOUT}
                         TEST_FILTER "-DemoScriptBuildEndToEndTest.*:${e2e_crowd_of_clients}"
                         PROPERTIES LABELS e2e TIMEOUT 300 ${e2e_side_by_side})
    gtest_discover_tests(e2e DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${TOVIK_DISCOVERY_TIMEOUT}
                         TEST_FILTER "${e2e_crowd_of_clients}"
                         PROPERTIES LABELS e2e TIMEOUT 300 PROCESSORS 8 ${e2e_side_by_side})
    # The case that runs the demo script's own build reconfigures and may relink this very tree,
    # so it runs with no other test beside it. A case runs the script up to twice, each run within a
    # guard of 540 s, so ctest gives it longer than both guards.
    gtest_discover_tests(e2e DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${TOVIK_DISCOVERY_TIMEOUT}
                         TEST_FILTER "DemoScriptBuildEndToEndTest.*"
                         PROPERTIES LABELS e2e TIMEOUT 1200 RUN_SERIAL TRUE)
endfunction()
