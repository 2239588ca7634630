# The build version text: the project's four dotted numbers, a dash and the
# source-control revision the build was made from.
execute_process(
    COMMAND git rev-parse --short=10 HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE QND_REVISION
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
if(NOT QND_REVISION)
    set(QND_REVISION "local")
endif()
set(QND_PRODUCT_VERSION "${PROJECT_VERSION}")
set(QND_BUILD_VERSION "${PROJECT_VERSION}-${QND_REVISION}")
