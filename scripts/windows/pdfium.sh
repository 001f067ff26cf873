# shellcheck shell=bash disable=SC2034  # (the arrays and variables it sets are read by windows.sh)
# Sourced by scripts/windows.sh: PDFium and Qt PDF's C++ front-end (QPdfDocument, QPdfView) for
# the window. Both come from Debian's qt6-webengine source package, whose own build of Qt PDF
# drives Chromium's gn and cannot cross-build for MinGW; we build PDFium with cmake/pdfium/ and
# the front-end with Qt's module functions (cmake/qtpdf/) against the cross-built qtbase.

SOURCE_PACKAGE["pdfium"]=qt6-webengine
SOURCE_PACKAGE["qt6-pdf"]=qt6-webengine

# Of the 416 MB archive only these folders are unpacked (about 70 MB): PDFium with its bundled
# libraries, the Chromium headers it includes, FreeType, Qt PDF's sources and the licences.
WEBENGINE_CHROMIUM=src/3rdparty/chromium
WEBENGINE_PARTS=("$WEBENGINE_CHROMIUM/third_party/pdfium/*"
  "$WEBENGINE_CHROMIUM/third_party/freetype/*" "$WEBENGINE_CHROMIUM/third_party/abseil-cpp/absl/*"
  "$WEBENGINE_CHROMIUM/third_party/abseil-cpp/LICENSE" "$WEBENGINE_CHROMIUM/build/build_config.h"
  "$WEBENGINE_CHROMIUM/build/buildflag.h" "src/pdf/*" "src/pdfwidgets/*" ".cmake.conf"
  "sync.profile" "LICENSES/*")
# PDFium's test data, fonts and SDKs for other systems are large and not needed.
WEBENGINE_SKIPPED=(NotoSansCJK android_sdk fuchsia-sdk googletest pymock)

# Called by fetch_source in the download folder instead of dpkg-source: the orig tarball's
# folders above, Debian's copyright file, and our MinGW patch.
unpack_qt6-webengine() {
  local dir=$1 orig top parts=() skip=() p
  orig=$(ls ./*.orig.tar.xz)
  top=$(tar -tJf "$orig" 2>/dev/null | head -n 1 || true)
  top=${top%%/*}
  for p in "${WEBENGINE_PARTS[@]}"; do parts+=("$top/$p"); done
  for p in "${WEBENGINE_SKIPPED[@]}"; do
    skip+=("--exclude=$top/$WEBENGINE_CHROMIUM/third_party/pdfium/third_party/$p")
  done
  skip+=("--exclude=$top/$WEBENGINE_CHROMIUM/third_party/pdfium/testing/resources")
  mkdir -p "$dir"
  tar -xJf "$orig" -C "$dir" --strip-components=1 --wildcards "${skip[@]}" "${parts[@]}" &&
    tar -xJf ./*.debian.tar.xz -C "$dir" debian/copyright &&
    patch -d "$dir" -p1 <"$ROOT/scripts/windows/pdfium-mingw.patch"
}

# One static library; zlib and libjpeg are the ones built above.
build_pdfium() {
  cmake_library pdfium "$ROOT/cmake/pdfium" -DCHROMIUM_DIR="$1/$WEBENGINE_CHROMIUM"
}

# Qt's module functions want a module's repository layout: the parts of qt6-webengine they read,
# with our CMake files over the gn-driven ones. Built with the toolchain file the cross-built
# qtbase installed, which loads ours and names the host's Qt tools.
build_qt6-pdf() {
  local tree=$WIN/work/qt6-pdf-src
  rm -rf "$tree"
  mkdir -p "$tree/src"
  cp -a "$1/.cmake.conf" "$1/sync.profile" "$tree/" &&
    cp -a "$1/src/pdf" "$1/src/pdfwidgets" "$tree/src/" &&
    cp "$ROOT/cmake/qtpdf/CMakeLists.txt" "$tree/" &&
    cp "$ROOT/cmake/qtpdf/pdf/CMakeLists.txt" "$tree/src/pdf/" &&
    cp "$ROOT/cmake/qtpdf/pdfwidgets/CMakeLists.txt" "$tree/src/pdfwidgets/" || return 1
  local TOOLCHAIN=${PREFIX[qt6-base]}/lib/cmake/Qt6/qt.toolchain.cmake
  cmake_library qt6-pdf "$tree"
}
