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

# The revision's date, for the release notes a package carries; a build
# outside source control takes the day it was configured.
execute_process(
    COMMAND git log -1 --format=%ct HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE revision_time
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
if(revision_time)
    set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} ${revision_time})
endif()
string(TIMESTAMP QND_REVISION_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QND_REVISION_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(revision_time AND saved_epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
elseif(revision_time)
    unset(ENV{SOURCE_DATE_EPOCH})
endif()
