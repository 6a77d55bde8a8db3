# The Debian package, `make package`: CPack's DEB generator over the install
# rules (the program and its manual page), with the prefix /usr. The files
# only a Debian package has, and the compressed manual page, are laid into
# CPack's staging tree by cmake/deb_staging.cmake.
set(PROGONKA_PACKAGE_CONTACT "progonka developers <progonka@example.org>"
    CACHE STRING "Maintainer of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME progonka)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PROGONKA_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "solve a built-in system of 30 linear equations by the sweep method")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "progonka solves one fixed system of 30 linear equations in 30 unknowns by
the sweep method in 80-bit extended arithmetic, computed in software so that
every machine gives the same bits. It shows its progress and a check of the
first equation at the terminal, lists the 30 unknowns with key pauses and
writes them to a result file, with the screens, number texts, error reports
and exit codes of the DOS program of the same name.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped as Debian strips (dh_strip): the symbols and debugging sections,
# and the compiler's notes. The code itself is the release build's, so a
# run-time error place of the installed program resolves with addr2line on
# build/release/app/progonka.
set(CPACK_PROGONKA_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_staging.cmake)
set(CPACK_PROGONKA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
