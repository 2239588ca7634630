# qnd_add_test_suite(NAME DIR dir LIBS libs... [LABELS labels...])
# One GoogleTest executable per area, built from every *.cpp in its folder.
function(qnd_add_test_suite name)
    cmake_parse_arguments(ARG "" "DIR" "LIBS;LABELS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} qnd_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300
        DISCOVERY_TIMEOUT 60)
endfunction()
