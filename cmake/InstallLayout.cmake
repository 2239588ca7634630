# Where an installation puts the programs and their companions, below the
# installation prefix, and the target `installable` that builds everything an
# installation (and the demo) needs without the tests.
#
#   <prefix>/bin                            quendel-wizard, quendel-cli, quendel-server
#   <prefix>/share/quendel                  translation files, package.dat, demo content
#   <prefix>/lib/<multiarch>/quendel        device emulator library, device programs
#
# The programs find the two folders relative to their own, so that an
# installation can be moved to another prefix (or staged for a package).
include(GNUInstallDirs)

set(QND_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/quendel
    CACHE STRING "Folder, below the installation prefix, of the programs' data")
# Debian keeps private libraries below the multiarch folder whatever the
# prefix; GNUInstallDirs names that folder only for the prefix /usr.
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(default_private_libdir lib/${CMAKE_LIBRARY_ARCHITECTURE}/quendel)
else()
    set(default_private_libdir ${CMAKE_INSTALL_LIBDIR}/quendel)
endif()
set(QND_INSTALL_PRIVATE_LIBDIR ${default_private_libdir}
    CACHE STRING "Folder, below the installation prefix, of the device emulator and the device programs")

foreach(folder CMAKE_INSTALL_BINDIR QND_INSTALL_DATADIR QND_INSTALL_PRIVATE_LIBDIR)
    if(IS_ABSOLUTE "${${folder}}")
        message(FATAL_ERROR "${folder} must be relative to the installation prefix, not ${${folder}}")
    endif()
endforeach()
file(RELATIVE_PATH QND_DATA_FROM_PROGRAMS /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${QND_INSTALL_DATADIR})
file(RELATIVE_PATH QND_LIBRARIES_FROM_PROGRAMS /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${QND_INSTALL_PRIVATE_LIBDIR})

add_custom_target(installable)

# A program users start: installed into the folder of programs.
function(qnd_install_program target)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    add_dependencies(installable ${target})
endfunction()

# A library or program the installer loads or carries: installed into the
# private folder, where it is found by name.
function(qnd_install_companion target)
    install(TARGETS ${target}
        RUNTIME DESTINATION ${QND_INSTALL_PRIVATE_LIBDIR}
        LIBRARY DESTINATION ${QND_INSTALL_PRIVATE_LIBDIR})
    add_dependencies(installable ${target})
endfunction()
