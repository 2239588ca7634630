# qnd_add_test_suite(NAME DIR dir LIBS libs... [LABELS labels...] [EXCLUDE subfolders...])
# One GoogleTest executable per area, built from every *.cpp in its folder
# but the excluded sub-folders (which make suites of their own).
function(qnd_add_test_suite name)
    cmake_parse_arguments(ARG "" "DIR" "LIBS;LABELS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
    foreach(excluded ${ARG_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "^${ARG_DIR}/${excluded}/")
    endforeach()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} qnd_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300
        DISCOVERY_TIMEOUT 60)
endfunction()
