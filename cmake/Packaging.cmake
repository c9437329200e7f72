# The Debian package of everything installed (make package, or cpack -G DEB in a build folder):
# the batch host, the plug-in and its script, the host library, tessary-info and the reader
# library with its header, CMake package and pkg-config file, in one package under /usr. Every
# run path is relative, so the programs find each other wherever the package is unpacked.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessary)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Tessary authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mesh export plug-in, batch host and mesh file inspector")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Tessary writes one polygon mesh of a 3D scene to a file a game engine reads directly (an "
       "XML document or a compact binary file). The package holds tessary-batch, a command-line "
       "host that reads a scene and runs the Tessary plug-in on it; the plug-in and its script; "
       "tessary-info, which checks mesh files and converts them to glTF; and the reader library "
       "libtessary-reader with its header, CMake package and pkg-config file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package of every component (the reader library's "reader" included).
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the Tessary authors")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The libraries the programs link (Assimp, pugixml, the C++ runtime) as dependencies, found by
# dpkg-shlibdeps; the package's own libraries are found through the programs' run paths.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A Debian package names its licence here.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessary
        RENAME copyright)
include(CPack)
