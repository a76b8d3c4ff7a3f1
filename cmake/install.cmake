# cmake --install (with DESTDIR) and the Debian packages.
#
# Everything that runs lives in one folder, PREFIX/lib/kelmaris, laid out as a build's
# bin/: the host finds KELMARIS.DLL, dos/ and sample-machine/ beside its executable, and
# every binary finds libtalven.so through a RUNPATH of $ORIGIN, so the installed tree
# holds no path of the build tree and can be moved. PREFIX/bin holds links to the two
# programs. The host developer's kit is the header and kelmaris.pc; the man pages are
# written by hand from docs/ (man/).
include(GNUInstallDirs)

set(KELMARIS_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/kelmaris)
if(CMAKE_INSTALL_LIBDIR MATCHES "^lib/")
  # A multiarch libdir (lib/i386-linux-gnu) is for libraries on the linker's path; the
  # programs' own folder and the pkg-config file go to plain lib/.
  set(KELMARIS_INSTALL_DIR lib/kelmaris)
endif()
set(KELMARIS_PKGCONFIG_DIR lib/pkgconfig)

install(TARGETS kelmaris talven talven-gui kelmaris-host talven-rc
        RUNTIME DESTINATION ${KELMARIS_INSTALL_DIR}
        LIBRARY DESTINATION ${KELMARIS_INSTALL_DIR})
install(DIRECTORY ${TALVEN_BIN_DIR}/dos/ DESTINATION ${KELMARIS_INSTALL_DIR}/dos
        FILES_MATCHING PATTERN "*.EXE")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/machines/sample/
        DESTINATION ${KELMARIS_INSTALL_DIR}/sample-machine)
# The schema of kelmaris-host --json's object (docs/host.md), for the programs that read it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-result.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kelmaris)
install(FILES ${PROJECT_SOURCE_DIR}/include/kelmaris/kelmaris.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelmaris)

if(CMAKE_DL_LIBS)
  set(KELMARIS_PC_DL_LIBS "-l${CMAKE_DL_LIBS}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/kelmaris.pc.in ${CMAKE_BINARY_DIR}/kelmaris.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kelmaris.pc DESTINATION ${KELMARIS_PKGCONFIG_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/man/kelmaris-host.1 ${PROJECT_SOURCE_DIR}/man/talven-rc.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/man/machine.toml.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

# PREFIX/bin/kelmaris-host -> ../lib/kelmaris/kelmaris-host, and talven-rc.
foreach(program kelmaris-host talven-rc)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK \"../${KELMARIS_INSTALL_DIR}/${program}\" \"\${bin}/${program}\" SYMBOLIC)
  ")
endforeach()

# Debian packages: cpack -G DEB in the i686 build gives kelmaris_2.1_i386.deb (the build
# that ships), in the x86_64 build kelmaris_2.1_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmaris)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KELMARIS developers <kelmaris@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TALVEN 2.1 SVGA Display Driver Installation DLL")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TALVEN 2.1 SVGA Display Driver Installation DLL\n KELMARIS.DLL, the system library libtalven.so, the reference installation\n host kelmaris-host, the resource compiler talven-rc, the DOS programs\n SVGA.EXE and MONSEL.EXE, a sample machine, and the host developer's kit\n (kelmaris/kelmaris.h, kelmaris.pc).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
if(TALVEN_ARCH STREQUAL "i686")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
# The libraries of the package's own architecture. DOSBox (of any architecture: it runs as a
# program of its own) only suggested, so that an i386 install does not pull in i386 DOSBox.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libncurses6, libtinfo6")
# GTK 3 only suggested too: libtalven-gui.so, the graphical front end, is loaded only by a run
# that chooses it, and says so when the toolkit is missing.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosbox, libgtk-3-0")
include(CPack)
