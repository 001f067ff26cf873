# The Debian package: `cmake --build build --target package` writes build/velmora_VERSION_ARCH.deb.
# Installed into /usr: the program in /usr/lib/velmora, links in /usr/bin, the desktop entry,
# the theme icon, and the licence texts as the package's copyright file.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kvalifikovani elektronski potpis PDF dokumenata (PAdES)")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora puts PAdES signatures (B-B, B-T, B-LT, B-LTA) on PDF documents with keys on\n USB tokens and identity cards (PKCS#11) or in PKCS#12 files. Desktop program velmora\n and command-line driver velmora-sign.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmora <velmora@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries' packages come from dpkg-shlibdeps; beside them what the program loads
# by itself: libcurl (when it first goes to the network), libxml2 (for the first validation
# report), HarfBuzz and its subsetter (for the first stamp with an embedded font), Qt's platform
# plugins, the Croatian Qt catalogue, a font for the window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libxml2, libharfbuzz0b, libharfbuzz-subset0, qt6-qpa-plugins, qt6-translations-l10n, fonts-dejavu-core")
# xdg-open opens signed files and folders in the desktop's programs; OpenSC and p11-kit bring
# PKCS#11 modules for cards and tokens.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "opensc, p11-kit-modules")
include(CPack)
