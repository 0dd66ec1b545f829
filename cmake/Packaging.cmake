# Installation and the Debian package.
#
# The program reads config.ini, lang/ and background/ from its own folder, so
# it is installed into a program folder of its own (<prefix>/lib/zoduduzo) with
# those beside it, and a link in <prefix>/bin puts it on the PATH (the program
# resolves the link to find its folder). kqc goes to <prefix>/bin directly; the
# desktop entry, MIME package and icon are installed by resources/desktop.

include(GNUInstallDirs)
set(ZD_INSTALL_PROGRAM_DIR "lib/zoduduzo" CACHE STRING "Program folder, relative to the install prefix")

if(TARGET zoduduzo)
  install(TARGETS zoduduzo RUNTIME DESTINATION ${ZD_INSTALL_PROGRAM_DIR})
  # Relative, so the link stays right wherever the tree is unpacked.
  file(RELATIVE_PATH _zd_link_target /${CMAKE_INSTALL_BINDIR} /${ZD_INSTALL_PROGRAM_DIR}/zoduduzo)
  install(CODE "
    set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_bin}\")
    file(CREATE_LINK \"${_zd_link_target}\" \"\${_bin}/zoduduzo\" SYMBOLIC)
    message(STATUS \"Installing: \${_bin}/zoduduzo -> ${_zd_link_target}\")")
endif()
if(TARGET kqc)
  install(TARGETS kqc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# What the build lays out beside the program.
install(DIRECTORY ${ZD_OUTPUT_DIR}/lang ${ZD_OUTPUT_DIR}/background
        DESTINATION ${ZD_INSTALL_PROGRAM_DIR} OPTIONAL)
install(FILES ${ZD_OUTPUT_DIR}/config.ini DESTINATION ${ZD_INSTALL_PROGRAM_DIR} OPTIONAL)
install(FILES ${ZD_OUTPUT_DIR}/demo.kqc DESTINATION ${CMAKE_INSTALL_DATADIR}/zoduduzo OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zoduduzo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZoDuduzo")
set(CPACK_PACKAGE_CONTACT "ZoDuduzo maintainers <maintainers@zoduduzo.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Video player for .kqc containers, with the kqc tool")
set(CPACK_PACKAGE_DESCRIPTION "ZoDuduzo plays .kqc video containers (JPEG frames with a frame rate and an index) in a Qt window. The kqc command-line tool inspects, verifies, packs, unpacks and benchmarks containers.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY zoduduzo)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# Library dependencies come from the binaries themselves (dpkg-shlibdeps);
# the desktop database tools refresh the MIME and application caches through
# their own triggers when the package lands.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, xdg-utils")
include(CPack)
