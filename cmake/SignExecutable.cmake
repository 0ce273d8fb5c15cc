# Signs one executable after its build (run with cmake -P by tovik_sign_executables).
set(info --info "CFBundleIdentifier=${IDENTIFIER}" --info "CFBundleShortVersionString=${SHORT_VERSION}"
    --info "CFBundleVersion=${BUNDLE_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse HEAD
        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
        list(APPEND info --info "TovikSourceCommit=${commit}")
    endif()
endif()
execute_process(COMMAND "${SIGNER}" sign "${KEY}" "${CERTIFICATE}" "${IDENTIFIER}" "${EXECUTABLE}" ${info}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "signing ${EXECUTABLE} failed")
endif()
