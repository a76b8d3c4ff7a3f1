# cmake --install (with DESTDIR), the tree the Debian packages are made from
# (docs/packaging.md). The folders are those of cmake/install_dirs.cmake.
#
# The module, the system library, the GUI plug-in and kelmaris-host lie in one folder,
# KELMARIS_MODULE_DIR, and find one another through a RUNPATH of $ORIGIN, so the installed
# tree holds no path of the build tree and can be moved; kelmaris-host finds the sample
# machine and the DOS programs in KELMARIS_DATA_DIR by its relative path from there.
# PREFIX/bin holds talven-rc and a link to kelmaris-host. The host developer's kit is the
# header, libkelmaris-help.a (the reference host's help table), kelmaris.pc and
# kelmaris-link.pc, the section-3 man pages and the example host.

install(TARGETS kelmaris talven talven-gui kelmaris-host
        RUNTIME DESTINATION ${KELMARIS_MODULE_DIR}
        LIBRARY DESTINATION ${KELMARIS_MODULE_DIR})
install(TARGETS talven-rc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kelmaris-help ARCHIVE DESTINATION ${KELMARIS_LIBDIR})

# Architecture-independent data: DOS programs and the sample machine (with its help
# library C:\TALVEN\HELP\BRENTHOL.HLP). Plain files, not programs of this system.
install(DIRECTORY ${TALVEN_BIN_DIR}/dos/ DESTINATION ${KELMARIS_DATA_DIR}/dos
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        FILES_MATCHING PATTERN "*.EXE")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/machines/sample/
        DESTINATION ${KELMARIS_DATA_DIR}/sample-machine)
# The schema of kelmaris-host --json's object (docs/host.md), for the programs that read it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-result.schema.json DESTINATION ${KELMARIS_DATA_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/include/kelmaris/kelmaris.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelmaris)

# kelmaris.pc: the header, where the module and the data lie, and the help table with the
# link options that make it the host's own (module 0). kelmaris-link.pc: the same, and
# the module itself for a host that links against it.
# The prefix is the one of the install (cmake --install --prefix /usr), written in when
# the files are installed; a tree installed under a DESTDIR is read with
# pkg-config --define-variable=prefix=DESTDIR/usr.
if(CMAKE_DL_LIBS)
  set(KELMARIS_PC_DL_LIBS "-l${CMAKE_DL_LIBS}")
endif()
set(KELMARIS_PC_PREFIX "@KELMARIS_PC_PREFIX@")  # left for the install
foreach(pc kelmaris kelmaris-link)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/pc/${pc}.pc.in @ONLY)
  install(CODE "
    set(KELMARIS_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${CMAKE_BINARY_DIR}/pc/${pc}.pc.in\"
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KELMARIS_PKGCONFIG_DIR}/${pc}.pc\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KELMARIS_PKGCONFIG_DIR}/${pc}.pc\")
  ")
endforeach()

# The example host is the complete minimal host of docs/hosts.md, taken from there, so
# that the document and the installed example are one text; help.rc is the reference
# host's help table as a script of the host's own to start from.
set(KELMARIS_EXAMPLES_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelmaris-dev/examples)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/hosts.md)
file(READ ${PROJECT_SOURCE_DIR}/docs/hosts.md KELMARIS_HOSTS_MD)
string(REGEX MATCH "```c\n([^`]*)```" KELMARIS_EXAMPLE "${KELMARIS_HOSTS_MD}")
set(KELMARIS_EXAMPLE "${CMAKE_MATCH_1}")
if(NOT KELMARIS_EXAMPLE MATCHES "int main")
  message(FATAL_ERROR "docs/hosts.md has no complete minimal host in a ```c block")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/examples/minimal-host.c "${KELMARIS_EXAMPLE}")
install(FILES ${CMAKE_BINARY_DIR}/examples/minimal-host.c
        ${PROJECT_SOURCE_DIR}/apps/kelmaris-host/host.rc
        DESTINATION ${KELMARIS_EXAMPLES_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/hosts.md ${PROJECT_SOURCE_DIR}/docs/machine.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelmaris-dev)
# The documents that kelmaris-host's messages and hints name (docs/host.md, ...), for an
# installed system without the source tree.
install(FILES ${PROJECT_SOURCE_DIR}/docs/host.md ${PROJECT_SOURCE_DIR}/docs/windowing.md
        ${PROJECT_SOURCE_DIR}/docs/terminal.md ${PROJECT_SOURCE_DIR}/docs/dos.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelmaris-tools)

# Man pages, written by hand (man/); the packages compress them.
file(GLOB KELMARIS_MAN3 ${PROJECT_SOURCE_DIR}/man/*.3)
install(FILES ${PROJECT_SOURCE_DIR}/man/kelmaris-host.1 ${PROJECT_SOURCE_DIR}/man/talven-rc.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KELMARIS_MAN3} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(FILES ${PROJECT_SOURCE_DIR}/man/machine.toml.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

# PREFIX/bin/kelmaris-host -> ../lib/<triplet>/kelmaris/kelmaris-host.
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK \"../${KELMARIS_MODULE_DIR}/kelmaris-host\" \"\${bin}/kelmaris-host\" SYMBOLIC)
")
