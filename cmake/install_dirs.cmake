# Where cmake --install (and so the Debian packages, docs/packaging.md) puts things, as
# paths below the prefix. Debian's multiarch layout: what is built for one architecture
# lies under lib/<triplet>, so that the i386 and amd64 builds install side by side;
# what is the same for every architecture lies under share/.
#   KELMARIS_LIBDIR        lib/<triplet>: libkelmaris-help.a
#   KELMARIS_MODULE_DIR    lib/<triplet>/kelmaris: KELMARIS.DLL, libtalven.so, the GUI
#                          plug-in and kelmaris-host, which finds the others beside it
#   KELMARIS_PKGCONFIG_DIR lib/<triplet>/pkgconfig: kelmaris.pc, kelmaris-link.pc
#   KELMARIS_DATA_DIR      share/kelmaris: sample-machine/ (with its help library) and dos/
include(GNUInstallDirs)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(KELMARIS_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(KELMARIS_LIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()
set(KELMARIS_MODULE_DIR ${KELMARIS_LIBDIR}/kelmaris)
set(KELMARIS_PKGCONFIG_DIR ${KELMARIS_LIBDIR}/pkgconfig)
set(KELMARIS_DATA_DIR ${CMAKE_INSTALL_DATADIR}/kelmaris)
# The data folder as the installed kelmaris-host finds it from its own folder.
file(RELATIVE_PATH KELMARIS_DATA_FROM_MODULE_DIR /${KELMARIS_MODULE_DIR} /${KELMARIS_DATA_DIR})
