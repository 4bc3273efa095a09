# cpack -G DEB (run in the native build folder after scripts/build-all.sh): one package with the
# tools, the three stubs and the man pages, from the install rules. The tools link to the
# system's C++ library, so the package depends on what dpkg-shlibdeps finds; the stubs are
# static and need nothing.
# Packaging never builds: cpack runs the preinstall target, which otherwise builds all first,
# and in a folder not wholly built (a source changed, one target built) that relinked zup-pack,
# zup and the stubs while the end-to-end tests beside e2e.deb_package_test ran them ("Permission
# denied", a half-written stub). The package is made from what the build made.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zupsfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zup SFX")
set(CPACK_PACKAGE_CONTACT "Zup SFX maintainers <zupsfx@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting archives and installers for Linux and Windows")
set(CPACK_PACKAGE_DESCRIPTION "zup-pack makes Zup archives and self-extracting installers from files and
folders, for Linux (a terminal front end) and Windows (a GUI, 32- and 64-bit); zup lists, tests
and extracts them. The three self-extractor stubs come with the package.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/zupsfx")
find_program(ZUP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZUP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
