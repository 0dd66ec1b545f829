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
install(TARGETS kqc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# What the build lays out beside the program.
install(DIRECTORY ${ZD_OUTPUT_DIR}/lang ${ZD_OUTPUT_DIR}/background
        DESTINATION ${ZD_INSTALL_PROGRAM_DIR} OPTIONAL)
install(FILES ${ZD_OUTPUT_DIR}/config.ini DESTINATION ${ZD_INSTALL_PROGRAM_DIR} OPTIONAL)
install(FILES ${ZD_OUTPUT_DIR}/demo.kqc DESTINATION ${CMAKE_INSTALL_DATADIR}/zoduduzo OPTIONAL)

# What Debian asks of a package beside the programs: the copyright file, the
# changelog and the manual pages, gzipped reproducibly (no name, no time), and
# the desktop's extras: bash completion for kqc, AppStream metadata and the
# thumbnailer entry that has file managers preview .kqc files through
# "kqc thumbnail".
set(ZD_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zoduduzo)
set(_zd_package_dir ${CMAKE_BINARY_DIR}/package)
find_program(ZD_GZIP gzip)
find_program(ZD_HELP2MAN help2man)
set(_zd_gzipped)
function(zd_gzip source target)
  add_custom_command(
    OUTPUT ${target}
    COMMAND sh -c "${ZD_GZIP} -9nc \"$0\" > \"$1\"" ${source} ${target}
    DEPENDS ${source}
    VERBATIM)
  set(_zd_gzipped ${_zd_gzipped} ${target} PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${_zd_package_dir})
zd_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${_zd_package_dir}/changelog.gz)
zd_gzip(${PROJECT_SOURCE_DIR}/man/zoduduzo.1 ${_zd_package_dir}/zoduduzo.1.gz)
if(ZD_HELP2MAN)
  # kqc's page comes from its own help, so it cannot fall behind the tool.
  add_custom_command(
    OUTPUT ${_zd_package_dir}/kqc.1
    COMMAND ${CMAKE_COMMAND} -DKQC=$<TARGET_FILE:kqc> -DHELP2MAN=${ZD_HELP2MAN}
            -DINCLUDE=${PROJECT_SOURCE_DIR}/man/kqc.h2m -DOUT=${_zd_package_dir}/kqc.1
            -P ${PROJECT_SOURCE_DIR}/man/MakeKqcManPage.cmake
    DEPENDS kqc ${PROJECT_SOURCE_DIR}/man/kqc.h2m ${PROJECT_SOURCE_DIR}/man/MakeKqcManPage.cmake
    COMMENT "Making kqc's manual page"
    VERBATIM)
  zd_gzip(${_zd_package_dir}/kqc.1 ${_zd_package_dir}/kqc.1.gz)
else()
  message(STATUS "help2man not found: kqc's manual page is not made")
endif()
add_custom_target(package_docs ALL DEPENDS ${_zd_gzipped})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_zd_package_dir}/changelog.gz
        DESTINATION ${ZD_PACKAGE_DOC_DIR})
install(FILES ${_zd_package_dir}/zoduduzo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_zd_package_dir}/kqc.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
install(FILES ${PROJECT_SOURCE_DIR}/tools/kqc/kqc.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kqc)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/zoduduzo.thumbnailer
        DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/org.example.zoduduzo.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zoduduzo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZoDuduzo")
set(CPACK_PACKAGE_CONTACT "ZoDuduzo maintainers <maintainers@zoduduzo.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Video player for .kqc containers, with the kqc tool")
# The long description below the summary line, wrapped within Debian's 80
# columns; CPack indents each line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ZoDuduzo plays .kqc video containers (JPEG frames with a frame rate and an
index) in a Qt window. The kqc command-line tool inspects, verifies, packs,
unpacks and benchmarks containers, converts videos to and from them through
ffmpeg, and makes the previews file managers show.")
# Debug symbols stay in the build tree; the package carries stripped binaries.
set(CPACK_STRIP_FILES ON)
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
