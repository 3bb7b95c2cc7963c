# make package: a Debian package of the two executables, their manual pages
# and the README, made by CPack from the install rules. Debian wants a
# copyright file and a changelog beside the README.
set(REPRODISK_MAINTAINER "reprodisk maintainers <maintainers@reprodisk.example.org>"
    CACHE STRING "Maintainer of the Debian package")

configure_file(${CMAKE_SOURCE_DIR}/doc/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/doc/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES README.md doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME reprodisk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${REPRODISK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reproduce diskettes and files from self-contained setup programs")
set(CPACK_PACKAGE_DESCRIPTION
"reprodisk reproduces diskettes and file modules from self-contained
distribution programs: a DOS-era setup program that carries its payload
appended behind itself, optionally continued in companion .DAT volumes.
It writes the diskette onto a diskette image or a real drive, sector for
sector, or extracts the files with their dates, times and attributes,
talking to the operator as the original program does.
.
reprodisk-tool packs a diskette image or a folder into such a program,
and shows, verifies and extracts what a set holds.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
