# Code signing of the build's executables.
#
# Trust is build configuration: TOVIK_ANCHOR_PUBLIC_KEYS lists the Base64 Ed25519 anchor public
# keys whose team certificates the platform accepts, TOVIK_RELEASE_TEAM_IDS the Team IDs of the
# release teams. No private key ever lives in the tree.
#
# Development keys: the first configure of any preset builds the signer once (a small build of
# the Platform library in <build>/signer-bootstrap) and lets it create, under the user's home,
# an anchor key, a team certified by it and a second test team (directory 0700, files 0600).
# The signer writes signing.cmake there, which every configure includes; its anchor joins the
# configured anchors and its team the release teams, and every executable is signed with it
# after each build. Set TOVIK_DEV_SIGNING=OFF to build without it (a release build configures
# its own anchors and signs with its own keys).

option(TOVIK_DEV_SIGNING "Sign the build's executables with this user's development keys" ON)
set(TOVIK_DEV_SIGNING_DIR "$ENV{HOME}/.tovik-dev-signing" CACHE PATH
    "Where the development signing keys of this user live (outside the tree)")
set(TOVIK_ANCHOR_PUBLIC_KEYS "" CACHE STRING "Anchor public keys (Base64 Ed25519, a list)")
set(TOVIK_RELEASE_TEAM_IDS "" CACHE STRING "Release Team IDs (ten upper-case letters or digits, a list)")
set(TOVIK_MAKER_TEAM_ID "" CACHE STRING
    "The maker's own Team ID, whose command-line program may certify (ten upper-case letters or digits)")
set(TOVIK_SHORT_VERSION "0.1.0" CACHE STRING "CFBundleShortVersionString of signed executables")
set(TOVIK_BUNDLE_VERSION "1" CACHE STRING "CFBundleVersion of signed executables")

function(tovik_bootstrap_dev_signing)
    set(bootstrap "${CMAKE_BINARY_DIR}/signer-bootstrap")
    message(STATUS "Code signing: building the signer to create the development keys")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${CMAKE_SOURCE_DIR}" -B "${bootstrap}" -G "${CMAKE_GENERATOR}"
            -DCMAKE_BUILD_TYPE=Release -DTOVIK_SIGNER_ONLY=ON
            "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}" "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}"
        RESULT_VARIABLE configured OUTPUT_QUIET)
    if(configured EQUAL 0)
        execute_process(COMMAND "${CMAKE_COMMAND}" --build "${bootstrap}" --target tovik-signer --parallel 4
            RESULT_VARIABLE built OUTPUT_QUIET)
    endif()
    if(configured EQUAL 0 AND built EQUAL 0)
        execute_process(COMMAND "${bootstrap}/tovik-signer" dev-setup "${TOVIK_DEV_SIGNING_DIR}"
            RESULT_VARIABLE prepared)
    endif()
    if(NOT prepared EQUAL 0)
        message(WARNING "Code signing: the development keys could not be created")
    endif()
endfunction()

set(tovik_anchor_keys ${TOVIK_ANCHOR_PUBLIC_KEYS})
set(tovik_release_teams ${TOVIK_RELEASE_TEAM_IDS})
set(tovik_signing_key "")
set(tovik_signing_certificate "")
if(TOVIK_DEV_SIGNING AND NOT TOVIK_SIGNER_ONLY AND NOT TOVIK_DEV_SIGNING_DIR MATCHES "^/.+/")
    message(STATUS "Code signing: no home directory for the development keys")
elseif(TOVIK_DEV_SIGNING AND NOT TOVIK_SIGNER_ONLY)
    if(NOT EXISTS "${TOVIK_DEV_SIGNING_DIR}/signing.cmake")
        tovik_bootstrap_dev_signing()
    endif()
    if(EXISTS "${TOVIK_DEV_SIGNING_DIR}/signing.cmake")
        include("${TOVIK_DEV_SIGNING_DIR}/signing.cmake")
        list(APPEND tovik_anchor_keys "${TOVIK_DEV_ANCHOR_PUBLIC_KEY}")
        list(APPEND tovik_release_teams "${TOVIK_DEV_TEAM_ID}")
        if(EXISTS "${TOVIK_DEV_TEAM_KEY}" AND EXISTS "${TOVIK_DEV_TEAM_CERTIFICATE}")
            set(tovik_signing_key "${TOVIK_DEV_TEAM_KEY}")
            set(tovik_signing_certificate "${TOVIK_DEV_TEAM_CERTIFICATE}")
        endif()
    endif()
endif()

foreach(key IN LISTS tovik_anchor_keys)
    string(LENGTH "${key}" length)
    if(NOT key MATCHES "^[A-Za-z0-9+/]+=$" OR NOT length EQUAL 44)
        message(FATAL_ERROR "Code signing: '${key}' is not the Base64 form of a 32-byte Ed25519 public key")
    endif()
endforeach()
foreach(team IN LISTS tovik_release_teams)
    if(NOT team MATCHES "^[A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9]$")
        message(FATAL_ERROR "Code signing: '${team}' is not a Team ID (ten upper-case letters or digits)")
    endif()
endforeach()
if(TOVIK_MAKER_TEAM_ID AND NOT TOVIK_MAKER_TEAM_ID MATCHES "^[A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9]$")
    message(FATAL_ERROR "Code signing: '${TOVIK_MAKER_TEAM_ID}' is not a Team ID (ten upper-case letters or digits)")
endif()
list(REMOVE_DUPLICATES tovik_anchor_keys)
list(REMOVE_DUPLICATES tovik_release_teams)

# The platform reads the configured trust from a generated header.
set(TOVIK_CONFIGURED_ANCHOR_KEYS "${tovik_anchor_keys}")
set(TOVIK_CONFIGURED_RELEASE_TEAM_IDS "${tovik_release_teams}")
set(TOVIK_CONFIGURED_MAKER_TEAM_ID "${TOVIK_MAKER_TEAM_ID}")
configure_file("${CMAKE_SOURCE_DIR}/cmake/SigningConfiguration.inc.in"
    "${CMAKE_BINARY_DIR}/generated/SigningConfiguration.inc" @ONLY)

if(NOT TOVIK_SIGNER_ONLY)
    if(tovik_signing_key)
        message(STATUS "Code signing: executables are signed by team ${TOVIK_DEV_TEAM_ID}")
    else()
        message(STATUS "Code signing: no signing key; the targets stay unsigned")
    endif()
endif()

# Signs every executable target of the top-level directory after each of its builds. The
# information dictionary names the target and, when git can tell, the source commit.
function(tovik_sign_executables)
    if(NOT tovik_signing_key)
        return()
    endif()
    get_property(targets DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
    get_target_property(signer_directory tovik-signer RUNTIME_OUTPUT_DIRECTORY)
    if(NOT signer_directory)
        set(signer_directory "${CMAKE_BINARY_DIR}")
    endif()
    set(tovik_signer_path "${signer_directory}/tovik-signer${CMAKE_EXECUTABLE_SUFFIX}")
    foreach(target IN LISTS ARGN targets)
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "EXECUTABLE" OR target STREQUAL "tovik-signer")
            continue()
        endif()
        # A target may name its identifier (a build setting); all others are app.tovik.<target>.
        get_target_property(identifier ${target} TOVIK_SIGNING_IDENTIFIER)
        if(NOT identifier)
            set(identifier "app.tovik.${target}")
        endif()
        # The signer is named by its path: a reference to its target would hold back every
        # compile of the signed target until the signer is linked (only the link needs it).
        tovik_link_after(${target} tovik-signer)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_COMMAND}"
                "-DSIGNER=${tovik_signer_path}" "-DEXECUTABLE=$<TARGET_FILE:${target}>"
                "-DIDENTIFIER=${identifier}" "-DKEY=${tovik_signing_key}"
                "-DCERTIFICATE=${tovik_signing_certificate}" "-DSOURCE_DIR=${CMAKE_SOURCE_DIR}"
                "-DSHORT_VERSION=${TOVIK_SHORT_VERSION}" "-DBUNDLE_VERSION=${TOVIK_BUNDLE_VERSION}"
                -P "${CMAKE_SOURCE_DIR}/cmake/SignExecutable.cmake"
            VERBATIM)
    endforeach()
endfunction()
