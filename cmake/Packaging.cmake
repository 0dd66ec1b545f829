# Installation and the Debian package.
#
# The program finds config.ini, lang/ and background/ in its own folder, so it
# is installed into a program folder of its own (<prefix>/lib/zoduduzo), and a
# link in <prefix>/bin puts it on the PATH (the program resolves the link to
# find its folder). What does not depend on the machine (the language files,
# the About picture, the demo clip) lies under <prefix>/share/zoduduzo, and
# links of the same names in the program folder lead there, so the program
# finds everything from its folder as in the build tree. config.ini beside the
# program holds the shipped defaults; the marker laid beside it tells the
# program that it is installed, so that it keeps each user's settings in the
# user's own config.ini and never writes its folder. kqc goes to <prefix>/bin
# directly; the desktop entry, MIME package and icons are installed by
# resources/desktop and resources/icons.

include(GNUInstallDirs)
set(ZD_INSTALL_PROGRAM_DIR "lib/zoduduzo" CACHE STRING "Program folder, relative to the install prefix")
set(ZD_INSTALL_DATA_DIR "${CMAKE_INSTALL_DATADIR}/zoduduzo")

# A link at <prefix>/<link> to <prefix>/<target>, relative so that it stays
# right wherever the tree is unpacked.
function(zd_install_link link target)
  get_filename_component(_folder /${link} DIRECTORY)
  file(RELATIVE_PATH _relative ${_folder} /${target})
  install(CODE "
    set(_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link}\")
    get_filename_component(_folder \"\${_link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${_folder}\")
    file(CREATE_LINK \"${_relative}\" \"\${_link}\" SYMBOLIC)
    message(STATUS \"Installing: \${_link} -> ${_relative}\")")
endfunction()

if(TARGET zoduduzo)
  install(TARGETS zoduduzo RUNTIME DESTINATION ${ZD_INSTALL_PROGRAM_DIR})
  zd_install_link(${CMAKE_INSTALL_BINDIR}/zoduduzo ${ZD_INSTALL_PROGRAM_DIR}/zoduduzo)
endif()
install(TARGETS kqc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the compilers' version notes,
# which nothing reads at run time.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(_program \"${ZD_INSTALL_PROGRAM_DIR}/zoduduzo\" \"${CMAKE_INSTALL_BINDIR}/kqc\")
      set(_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${_program}\")
      if(EXISTS \"\${_file}\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"\${_file}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()")

# What the build lays out beside the program.
install(DIRECTORY ${ZD_OUTPUT_DIR}/lang ${ZD_OUTPUT_DIR}/background DESTINATION ${ZD_INSTALL_DATA_DIR} OPTIONAL)
install(FILES ${ZD_OUTPUT_DIR}/demo.kqc DESTINATION ${ZD_INSTALL_DATA_DIR} OPTIONAL)
foreach(_data lang background demo.kqc)
  zd_install_link(${ZD_INSTALL_PROGRAM_DIR}/${_data} ${ZD_INSTALL_DATA_DIR}/${_data})
endforeach()
install(FILES ${ZD_OUTPUT_DIR}/config.ini DESTINATION ${ZD_INSTALL_PROGRAM_DIR} OPTIONAL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/installed DESTINATION ${ZD_INSTALL_PROGRAM_DIR})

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
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zoduduzo.example.org/")
# Library dependencies come from the binaries themselves (dpkg-shlibdeps);
# the desktop database tools refresh the MIME and application caches through
# their own triggers when the package lands.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, xdg-utils")
# kqc converts videos to and from containers through ffmpeg.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
include(CPack)
