# shellcheck shell=bash disable=SC2034  # (the arrays and variables it sets are read by windows.sh)
# Sourced by scripts/windows.sh: qtbase for the window, cross-built from Debian's qt6-base with
# the host's own Qt tools (moc, rcc, uic of qt6-base-dev-tools, the same 6.4.2), as Debian's
# debian/rules does when it cross-builds.

# Only what the window and its tests use: Core, Gui (with QPdfWriter), Widgets, Network (Qt PDF
# loads through it), Test, the windows and offscreen platform plugins and the image plugins.
# Debian's tarball lacks the wintab header that tablet events need. Everything the core already
# does (TLS, ICU's work) or the window does not need is left out; the third-party libraries are
# Qt's bundled copies, so the Windows Qt depends on nothing but Windows.
QT_BASE_OPTIONS=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF -DINPUT_opengl=no -DFEATURE_dbus=OFF
  -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_fontconfig=OFF -DFEATURE_openssl=OFF
  -DFEATURE_ssl=OFF -DFEATURE_sql=OFF -DFEATURE_zstd=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_direct2d=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF)
BUILD_KEY["qt6-base"]="${QT_BASE_OPTIONS[*]}"

# Called by fetch_source instead of plain dpkg-source: Debian's sources and our MinGW patch. The
# windows platform plugin would name Gui's DirectWrite font database, which Gui builds only with
# Direct2D; and the TLS plugins would be built although TLS is off.
unpack_qt6-base() {
  dpkg-source --no-check -x ./*.dsc "$1" &&
    patch -d "$1" -p1 <"$ROOT/scripts/windows/qtbase-mingw.patch"
}

build_qt6-base() {
  command -v /usr/lib/qt6/libexec/moc >/dev/null 2>&1 ||
    fail "Nema Qt alata ovog računara (/usr/lib/qt6/libexec/moc); pokrenite scripts/install-deps.sh."
  cmake_library qt6-base "$1" "${QT_BASE_OPTIONS[@]}"
}
