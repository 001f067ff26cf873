#!/usr/bin/env bash
# Cross-builds the core, velmora-sign.exe and the core tests for 64-bit Windows on Debian 12,
# runs the tests under Wine against the test services on this machine, and writes
# out/velmora-sign-<version>-win64.zip.
#
# The libraries come from Debian's source archive, fetched with an apt configuration of our own
# under .deps/win64/apt (the machine's apt configuration is never touched), and are built once
# into .deps/win64/<name>-<version>/; later runs reuse them. The first run takes tens of minutes.
# Not part of scripts/test.sh or CI.
#   bash scripts/windows.sh [--window]   (--window: also the window's libraries, hours the first time)
set -euo pipefail
WITH_WINDOW=0
for argument in "$@"; do
  case $argument in
    --window) WITH_WINDOW=1 ;;
    *)
      printf 'windows: nepoznata opcija „%s“ (dozvoljeno: --window)\n' "$argument" >&2
      exit 2
      ;;
  esac
done
cd "$(dirname "$0")/.."
ROOT=$PWD
WIN=$ROOT/.deps/win64
BUILD=$ROOT/build-win64
LINUX_BUILD=$ROOT/build-win64-linux
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
HOST=x86_64-w64-mingw32
JOBS=${VELMORA_JOBS:-2}

fail() {
  printf 'windows: %s\n' "$@" >&2
  exit 1
}
step() { printf '== [%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }

# Prints the last lines of a step's log and stops with the given explanation.
fail_log() {
  local log=$1
  shift
  [ -f "$log" ] && tail -n 15 "$log" >&2
  fail "$@" "Cijeli zapis: $log"
}

# ---------------------------------------------------------------------------------------------
# 1. Packages: the Linux side (build, test services, checks) and the cross tools.
# ---------------------------------------------------------------------------------------------
step "Paketi za Linux (scripts/install-deps.sh)"
bash scripts/install-deps.sh ||
  fail "scripts/install-deps.sh nije uspio (poruka iznad); bez njega nema servisa za testove."

WIN_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  binutils-mingw-w64-x86-64 wine64 wine dpkg-dev zip unzip xz-utils)
# The window's stages: the installer's compiler, a display without a screen and its screenshots.
[ "$WITH_WINDOW" = 1 ] && WIN_PACKAGES+=(nsis xvfb imagemagick)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${WIN_PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 ||
      fail "Nedostaju paketi (${missing[*]}), a sudo nije instaliran." \
        "Pokrenite ovu skriptu kao root ili instalirajte sudo."
    SUDO=(sudo)
  fi
  mkdir -p "$WIN/logs"
  log=$WIN/logs/apt-install.log
  step "Instaliram pakete: ${missing[*]}"
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}" >"$log" 2>&1 ||
    fail_log "$log" "apt-get install nije uspio za: ${missing[*]} (posljednji redovi iznad)." \
      "Ova skripta je za Debian 12 (bookworm, main); popravite uzrok koji apt navodi."
fi
for tool in $HOST-gcc-posix $HOST-g++-posix $HOST-objdump wine dpkg-source zip unzip; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "Alat '$tool' nije na PATH-u ni poslije instalacije paketa."
done

# ---------------------------------------------------------------------------------------------
# 2. Library sources from Debian's source archive, with a private apt configuration.
# ---------------------------------------------------------------------------------------------
APT_DIR=$WIN/apt
mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial" \
  "$WIN/src" "$WIN/logs" "$WIN/work"
APT_OPTS=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$APT_DIR/sources.list.d"
  -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache=$APT_DIR/cache"
  -o Dir::Etc::Preferences=/dev/null -o "Dir::Etc::PreferencesParts=$APT_DIR/preferences.d")
mkdir -p "$APT_DIR/preferences.d"

# The same archives the machine's own sources name, for source packages.
rm -f "$APT_DIR"/sources.list.d/*
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$APT_DIR/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  grep -E '^deb ' "$f" | sed -E 's/^deb /deb-src /' >"$APT_DIR/sources.list.d/$(basename "$f").list" ||
    true
done
ls "$APT_DIR"/sources.list.d/* >/dev/null 2>&1 ||
  fail "U /etc/apt/ nema nijednog izvora paketa iz kojeg bih uzeo izvorni kod biblioteka."

step "Spisak izvornih paketa (privatna apt konfiguracija u .deps/win64/apt)"
apt-get "${APT_OPTS[@]}" update -q >"$WIN/logs/apt-update.log" 2>&1 ||
  fail_log "$WIN/logs/apt-update.log" "apt-get update za izvorne pakete nije uspio." \
    "Provjerite mrežu i izvore u /etc/apt/ pa pokrenite skriptu ponovo."

# Finds a library's sources: the newest version whose sources could be had (or that is already
# built). A version the archive lists but no longer serves is skipped. A library may come from a
# source package of another name (SOURCE_PACKAGE) and be unpacked by a function of its own
# (unpack_<source package>) instead of dpkg-source; its cache entry counts as built only when
# its stamp holds the same BUILD_KEY (the build options) it was built with.
declare -A VERSION SRCDIR PREFIX SOURCE_PACKAGE BUILD_KEY
is_built() { [ -f "$1/.velmora-built" ] && [ "$(cat "$1/.velmora-built")" = "${BUILD_KEY[$2]:-}" ]; }
fetch_source() {
  local pkg=$1 src_pkg=${SOURCE_PACKAGE[$1]:-$1} versions v key dir
  versions=$(apt-cache "${APT_OPTS[@]}" showsrc "$src_pkg" 2>/dev/null |
    sed -n "/^Package: $src_pkg\$/,/^\$/s/^Version: //p" | sort -u -V -r)
  [ -n "$versions" ] ||
    fail "Izvorni paket '$src_pkg' nije u spisku; izvori u /etc/apt/ treba da budu Debian 12 (main)."
  for v in $versions; do
    key=$pkg-${v//:/_}
    if is_built "$WIN/$key" "$pkg"; then
      VERSION[$pkg]=$v PREFIX[$pkg]=$WIN/$key SRCDIR[$pkg]=""
      return
    fi
    dir=$WIN/src/$src_pkg-${v//:/_}
    if [ ! -f "$dir/.velmora-unpacked" ]; then
      rm -rf "$dir" "$WIN/src/dl-$src_pkg"
      mkdir -p "$WIN/src/dl-$src_pkg"
      if ! (cd "$WIN/src/dl-$src_pkg" && apt-get "${APT_OPTS[@]}" source --download-only \
        "$src_pkg=$v" >"$WIN/logs/source-$src_pkg.log" 2>&1); then
        echo "   $src_pkg $v: arhiva ga više ne daje, pokušavam stariju verziju"
        continue
      fi
      (
        cd "$WIN/src/dl-$src_pkg"
        if declare -F "unpack_$src_pkg" >/dev/null; then
          "unpack_$src_pkg" "$dir"
        else
          dpkg-source --no-check -x ./*.dsc "$dir"
        fi
      ) >>"$WIN/logs/source-$src_pkg.log" 2>&1 ||
        fail_log "$WIN/logs/source-$src_pkg.log" "Raspakivanje izvornog paketa $src_pkg $v nije uspjelo."
      rm -rf "$WIN/src/dl-$src_pkg"
      touch "$dir/.velmora-unpacked"
    fi
    VERSION[$pkg]=$v PREFIX[$pkg]=$WIN/$key SRCDIR[$pkg]=$dir
    return
  done
  fail_log "$WIN/logs/source-$src_pkg.log" \
    "Nijedna verzija izvornog paketa '$src_pkg' nije mogla biti preuzeta." \
    "Provjerite mrežu i izvore u /etc/apt/ pa pokrenite skriptu ponovo."
}

# ---------------------------------------------------------------------------------------------
# 3. The libraries, cross-built once each (one at a time: the build machines are small).
# ---------------------------------------------------------------------------------------------
ROOTS=()
roots_env() {
  local IFS=';'
  export VELMORA_WIN64_ROOTS="${ROOTS[*]}"
  local pc=() r
  for r in "${ROOTS[@]}"; do pc+=("$r/lib/pkgconfig" "$r/share/pkgconfig"); done
  IFS=':'
  export PKG_CONFIG_LIBDIR="${pc[*]}"
  unset PKG_CONFIG_PATH
}

# ccache, when the machine has it, makes a rebuild after an interrupted run cheap.
LAUNCHER=()
command -v ccache >/dev/null 2>&1 &&
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

cmake_library() {
  local pkg=$1 src=$2
  shift 2
  local work=$WIN/work/$pkg log=$WIN/logs/build-$pkg.log
  rm -rf "$work"
  {
    cmake -S "$src" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" "${LAUNCHER[@]}" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="${PREFIX[$pkg]}" "$@" &&
      cmake --build "$work" -j "$JOBS" && DESTDIR=$STAGE_ROOT cmake --install "$work"
  } >"$log" 2>&1
}

# A library is built and installed in work folders (installed under $STAGE_ROOT with its final
# prefix, so the paths inside its pkg-config and CMake files are already right) and moved into
# the cache only when every step succeeded, with the stamp already in it: an interrupted run
# leaves at most a work folder, which the next run throws away, never a half-filled cache entry.
build_library() {
  local pkg=$1 src prefix log staged
  fetch_source "$pkg"
  prefix=${PREFIX[$pkg]}
  if ! is_built "$prefix" "$pkg"; then
    src=${SRCDIR[$pkg]}
    log=$WIN/logs/build-$pkg.log
    step "Gradim $pkg ${VERSION[$pkg]} za Windows (jednom; sljedeća pokretanja ga koriste)"
    local started=$SECONDS
    rm -rf "$prefix" "$WIN/work/$pkg"
    STAGE_ROOT=$WIN/work/stage-$pkg
    rm -rf "$STAGE_ROOT"
    roots_env
    if ! "build_$pkg" "$src" "$prefix"; then
      fail_log "$log" "Izgradnja biblioteke $pkg ${VERSION[$pkg]} za Windows nije uspjela."
    fi
    staged=$STAGE_ROOT$prefix
    [ -d "$staged" ] ||
      fail_log "$log" "Biblioteka $pkg je izgrađena, ali ništa nije instalirano u $staged."
    printf '%s' "${BUILD_KEY[$pkg]:-}" >"$staged/.velmora-built"
    mv "$staged" "$prefix"
    rm -rf "$WIN/work/$pkg" "$STAGE_ROOT"
    echo "   $pkg: $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
  fi
  ROOTS+=("$prefix")
  roots_env
}

# Debian's zlib sources leave out win32/, whose version resource the DLL's build names.
build_zlib() {
  mkdir -p "$1/win32"
  grep -qs VERSIONINFO "$1/win32/zlib1.rc" || cat >"$1/win32/zlib1.rc" <<'EOF'
1 VERSIONINFO
FILEVERSION 1,2,13,0
PRODUCTVERSION 1,2,13,0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904E4"
    BEGIN
      VALUE "FileDescription", "zlib data compression library\0"
      VALUE "FileVersion", "1.2.13\0"
    END
  END
END
EOF
  cmake_library zlib "$1" -DBUILD_SHARED_LIBS=ON || return 1
  # zlib.pc says -lz, while zlib's CMake names the import library libzlib.dll.a: qpdf links by
  # the .pc file, to the DLL.
  cp "$STAGE_ROOT$2/lib/libzlib.dll.a" "$STAGE_ROOT$2/lib/libz.dll.a"
}
build_libjpeg-turbo() {
  cmake_library libjpeg-turbo "$1" -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
}
build_openssl() {
  local log=$WIN/logs/build-openssl.log work=$WIN/work/openssl
  rm -rf "$work"
  cp -a "$1" "$work"
  (cd "$work" &&
    ./Configure mingw64 --cross-compile-prefix=$HOST- --prefix="$2" --libdir=lib shared \
      no-tests &&
    make -j "$JOBS" build_sw && make install_sw DESTDIR="$STAGE_ROOT") >"$log" 2>&1
}
# qpdf's library only (no command-line tools, examples or tests), with OpenSSL for its crypto.
build_qpdf() {
  local work=$WIN/work/qpdf log=$WIN/logs/build-qpdf.log
  rm -rf "$work"
  {
    cmake -S "$1" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" "${LAUNCHER[@]}" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$2" -DBUILD_STATIC_LIBS=OFF \
      -DBUILD_DOC=OFF -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_OPENSSL=ON \
      -DDEFAULT_CRYPTO=openssl -DINSTALL_EXAMPLES=OFF &&
      cmake --build "$work" -j "$JOBS" --target libqpdf &&
      # The library's install also copies the MinGW runtime DLLs that building qpdf.exe collects
      # there; qpdf.exe is not built, and the package takes those DLLs from the compiler itself.
      mkdir -p "$work/qpdf/extra-dlls" &&
      DESTDIR=$STAGE_ROOT cmake --install "$work" --component lib &&
      DESTDIR=$STAGE_ROOT cmake --install "$work" --component dev &&
      # Those components leave out the DLL and its import library on Windows: copied here.
      mkdir -p "$STAGE_ROOT$2/bin" "$STAGE_ROOT$2/lib" &&
      # (qpdf names them qpdf<API>.dll and libqpdf.a).
      cp "$work"/libqpdf/qpdf[0-9]*.dll "$STAGE_ROOT$2/bin/" &&
      cp "$work"/libqpdf/libqpdf.a "$STAGE_ROOT$2/lib/"
  } >"$log" 2>&1
}
# libcurl over Windows' own TLS (Schannel), HTTP and HTTPS only.
build_curl() {
  cmake_library curl "$1" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_UNIX_SOCKETS=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON
}
build_harfbuzz() {
  cmake_library harfbuzz "$1" -DBUILD_SHARED_LIBS=ON -DHB_BUILD_SUBSET=ON || return 1
  # HarfBuzz installs the subsetter's DLL only with its command-line tools; copied here.
  mkdir -p "$STAGE_ROOT$2/bin"
  cp "$WIN/work/harfbuzz/libharfbuzz-subset.dll" "$STAGE_ROOT$2/bin/"
}
build_utf8proc() { cmake_library utf8proc "$1" -DBUILD_SHARED_LIBS=ON -DUTF8PROC_INSTALL=ON; }
build_libxml2() {
  cmake_library libxml2 "$1" -DBUILD_SHARED_LIBS=ON -DLIBXML2_WITH_ICONV=OFF \
    -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF \
    -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_HTTP=OFF \
    -DLIBXML2_WITH_FTP=OFF
}
build_googletest() { cmake_library googletest "$1" -DBUILD_SHARED_LIBS=OFF -DINSTALL_GTEST=ON; }

for lib in zlib libjpeg-turbo openssl qpdf curl harfbuzz utf8proc libxml2 googletest; do
  build_library "$lib"
done

# Header-only parts from the Linux packages: CLI11, nlohmann/json and the PKCS#11 header.
HEADERS=$WIN/headers
rm -rf "$HEADERS"
mkdir -p "$HEADERS/include" "$HEADERS/share/cmake" "$HEADERS/lib/pkgconfig"
cp -a /usr/include/CLI /usr/include/nlohmann "$HEADERS/include/"
cp -a /usr/share/cmake/CLI11 "$HEADERS/share/cmake/" 2>/dev/null ||
  cp -a /usr/lib/cmake/CLI11 "$HEADERS/share/cmake/"
cp -a /usr/share/cmake/nlohmann_json "$HEADERS/share/cmake/"
mkdir -p "$HEADERS/include/p11-kit-1/p11-kit"
cp /usr/include/p11-kit-1/p11-kit/pkcs11.h "$HEADERS/include/p11-kit-1/p11-kit/"
cat >"$HEADERS/lib/pkgconfig/p11-kit-1.pc" <<EOF
prefix=$HEADERS
Name: p11-kit-1
Description: The PKCS#11 header only (modules are loaded at run time)
Version: 0.24.1
Cflags: -I\${prefix}/include/p11-kit-1
Libs:
EOF
ROOTS+=("$HEADERS")
roots_env

# ---------------------------------------------------------------------------------------------
# 4. The core, velmora-sign.exe and the core tests.
# ---------------------------------------------------------------------------------------------
step "Gradim pades_core, velmora-sign.exe i testove jezgra za Windows (build-win64/)"
log=$WIN/logs/build-velmora.log
{
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" "${LAUNCHER[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_TESTS=ON &&
    cmake --build "$BUILD" -j "$JOBS"
} >"$log" 2>&1 ||
  fail_log "$log" "Izgradnja Velmore za Windows nije uspjela (greška kompajlera iznad)."

# The DLLs the Windows programs load: ours, and MinGW's C++ runtime.
runtime_dirs() {
  RUNTIME_DIRS=()
  local r d
  for r in "${ROOTS[@]}"; do [ -d "$r/bin" ] && RUNTIME_DIRS+=("$r/bin"); done
  for d in /usr/lib/gcc/$HOST/*-posix /usr/$HOST/lib; do [ -d "$d" ] && RUNTIME_DIRS+=("$d"); done
}
runtime_dirs

# ---------------------------------------------------------------------------------------------
# 5. The core tests under Wine, against the test services running here on 127.0.0.1.
# ---------------------------------------------------------------------------------------------
# Wine says nothing but a DLL that a program needs and that is not found.
export WINEPREFIX=$WIN/wineprefix WINEDEBUG=-all,err+module WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# Wine finds the DLLs in RUNTIME_DIRS, as Windows would beside the program.
export_wine_path() {
  local wine_path=() d
  for d in "${RUNTIME_DIRS[@]}"; do wine_path+=("$(windows_path "$d")"); done
  WINEPATH=$(
    IFS=';'
    echo "${wine_path[*]}"
  )
  export WINEPATH
}
export_wine_path
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "Pripremam Wine (.deps/win64/wineprefix)"
  wine wineboot --init >"$WIN/logs/wineboot.log" 2>&1 ||
    fail_log "$WIN/logs/wineboot.log" "Wine se ne može pokrenuti (wineboot)."
fi

step "Gradim velmora-sign za Linux (provjera potpisanih fajlova)"
log=$WIN/logs/build-linux.log
# Without the Windows libraries' pkg-config folders, which would give it their OpenSSL.
(
  unset PKG_CONFIG_LIBDIR VELMORA_WIN64_ROOTS
  cmake -S . -B "$LINUX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_APP=OFF \
    -DVELMORA_BUILD_TESTS=OFF && cmake --build "$LINUX_BUILD" -j "$JOBS" --target velmora-sign
) >"$log" 2>&1 || fail_log "$log" "Izgradnja velmora-sign za Linux nije uspjela."
LINUX_SIGN=$LINUX_BUILD/bin/velmora-sign

FIXTURE=$BUILD/fixture
stop_fixture() { bash tests/fixtures/stop.sh "$FIXTURE" >/dev/null 2>&1 || true; }
trap stop_fixture EXIT
# start_services FOLDER LOG: the test services (TSA, OCSP, CRL) on 127.0.0.1, their PKI in FOLDER.
start_services() {
  step "Pokrećem testne servise (TSA, OCSP, CRL) na 127.0.0.1"
  bash tests/fixtures/start.sh "$1" >"$WIN/logs/$2" 2>&1 ||
    fail_log "$WIN/logs/$2" "Testni servisi se nisu pokrenuli."
}
start_services "$FIXTURE" fixture.log

SIGNED=$BUILD/signed-under-wine
rm -rf "$SIGNED"
mkdir -p "$SIGNED"
step "Testovi jezgra pod Wine-om"
log=$WIN/logs/tests-wine.log
# The services started above serve the tests and then the checks of what they signed (whose
# certificates name these services' addresses): ctest neither restarts nor stops them.
VELMORA_SIGNED_COPIES=$SIGNED ctest --test-dir "$BUILD" -E '^fixture[.](start|stop)$' \
  -FS velmora_env -FC velmora_env --output-on-failure --timeout 900 >"$log" 2>&1 ||
  fail_log "$log" "Testovi jezgra pod Wine-om nisu prošli (izvještaj ctest-a iznad)."
grep -E "tests passed|Total Test time" "$log"

# Every file signed under Wine, checked here by tools we did not write and by our Linux build.
check_signed() { check_signed_with "$1" "$FIXTURE"; }
check_signed_with() {
  local pdf=$1 root_cert out
  root_cert=$(sed -n "s/^ROOT_CERT=//p" "$2/fixture.env")
  out=$(qpdf --check "$pdf" 2>&1) && ! grep -q WARNING <<<"$out" ||
    fail "qpdf --check odbija fajl potpisan pod Wine-om: $pdf" "$out"
  out=$(pdfsig "$pdf" 2>&1) || true
  grep -q "Signature is Valid." <<<"$out" && ! grep -q "Signature is Invalid" <<<"$out" ||
    fail "pdfsig ne prihvata potpis fajla potpisanog pod Wine-om: $pdf" "$out"
  out=$("$LINUX_SIGN" verify "$pdf" --no-system-trust --trust "$root_cert" 2>&1) ||
    fail "Provjera na Linuxu (velmora-sign verify) ne daje TOTAL-PASSED: $pdf" "$out"
}
# check_signed_folder FOLDER FIXTURE: every PDF the tests kept there; at least one.
check_signed_folder() {
  local pdf count=0
  for pdf in "$1"/*.pdf; do
    [ -f "$pdf" ] || continue
    check_signed_with "$pdf" "$2"
    count=$((count + 1))
  done
  [ "$count" -gt 0 ] || fail "Testovi pod Wine-om nisu ostavili nijedan potpisan fajl u $1."
  echo "Fajlova potpisanih pod Wine-om i provjerenih na Linuxu (qpdf, pdfsig, velmora-sign): $count"
}
check_signed_folder "$SIGNED" "$FIXTURE"

# ---------------------------------------------------------------------------------------------
# 6. The package: the executable, exactly the DLLs it loads, the stamp font, the licence texts.
# ---------------------------------------------------------------------------------------------
VERSION_TEXT=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
NAME=velmora-sign-$VERSION_TEXT-win64
STAGE=$BUILD/package/$NAME
rm -rf "$BUILD/package"
mkdir -p "$STAGE/licences"
cp "$BUILD/bin/velmora-sign.exe" "$STAGE/"
$HOST-strip "$STAGE/velmora-sign.exe"

# The DLLs an executable or DLL names, found in our folders (Windows' own are not shipped).
find_dll() {
  local name=$1 d f
  for d in "${RUNTIME_DIRS[@]}"; do
    f=$(find "$d" -maxdepth 1 -iname "$name" -print -quit)
    if [ -n "$f" ]; then
      echo "$f"
      return
    fi
  done
  return 0
}
# copy_needed_dlls FOLDER FILE...: every DLL the files load, and the DLLs those load, into FOLDER.
copy_needed_dlls() {
  local folder=$1 file dll key found
  shift
  local queue=("$@")
  local -A shipped=()
  while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for dll in $($HOST-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
      key=${dll,,}
      [ -n "${shipped[$key]:-}" ] && continue
      found=$(find_dll "$dll")
      [ -n "$found" ] || continue
      shipped[$key]=$found
      cp "$found" "$folder/"
      queue+=("$found")
    done
  done
}
copy_needed_dlls "$STAGE" "$STAGE/velmora-sign.exe"
for f in SourceSans3-Regular.ttf SourceSans3-OFL.txt LICENSES.txt LICENSE_LGPL_v3.txt; do
  [ -f "$BUILD/bin/$f" ] || fail "Nema $f u $BUILD/bin (pokrenite scripts/install-deps.sh)."
  cp "$BUILD/bin/$f" "$STAGE/"
done
for lib in zlib libjpeg-turbo openssl qpdf curl harfbuzz utf8proc libxml2; do
  src=$WIN/src/$lib-${VERSION[$lib]//:/_}
  [ -f "$src/debian/copyright" ] && cp "$src/debian/copyright" "$STAGE/licences/$lib.txt"
done
for f in "/usr/share/doc/gcc-mingw-w64-base/copyright" "/usr/share/doc/mingw-w64-common/copyright"; do
  [ -f "$f" ] && cp "$f" "$STAGE/licences/$(basename "$(dirname "$f")").txt"
done
mkdir -p out
rm -f "out/$NAME.zip"
(cd "$BUILD/package" && zip -qr "$ROOT/out/$NAME.zip" "$NAME")
echo "Paket: out/$NAME.zip, DLL-ovi u njemu:"
(cd "$STAGE" && for f in *.dll; do printf '  %s\n' "$f"; done)

# ---------------------------------------------------------------------------------------------
# 7. The package as a user gets it: unpacked alone, --help, and a B-LTA signing checked here.
# ---------------------------------------------------------------------------------------------
TRY=$BUILD/unpacked
rm -rf "$TRY"
mkdir -p "$TRY"
unzip -q "out/$NAME.zip" -d "$TRY"
(cd "$TRY/$NAME" && WINEPATH="" wine velmora-sign.exe --help >"$WIN/logs/help.log" 2>&1) ||
  fail_log "$WIN/logs/help.log" "velmora-sign.exe --help ne radi iz raspakovanog paketa."
grep -q "Upotreba" "$WIN/logs/help.log" ||
  fail_log "$WIN/logs/help.log" "velmora-sign.exe --help ne ispisuje uputstvo."
p12=$(sed -n "s/^P12_ASCII=//p" "$FIXTURE/fixture.env")
p12_pass=$(sed -n "s/^P12_ASCII_PASS=//p" "$FIXTURE/fixture.env")
tsa=$(sed -n "s/^TSA_URL=//p" "$FIXTURE/fixture.env")
cp tests/data/classic.pdf "$TRY/$NAME/ugovor čšž.pdf"
cp "$p12" "$TRY/$NAME/potpisnik.p12"
(cd "$TRY/$NAME" && WINEPATH="" VELMORA_P12_PASS=$p12_pass wine velmora-sign.exe sign \
  "ugovor čšž.pdf" "potpisan.pdf" --p12 potpisnik.p12 --level B-LTA --tsa "$tsa" \
  >"$WIN/logs/package-sign.log" 2>&1) ||
  fail_log "$WIN/logs/package-sign.log" "Potpisivanje iz raspakovanog paketa pod Wine-om nije uspjelo."
check_signed "$TRY/$NAME/potpisan.pdf"
grep -qa "/DSS" "$TRY/$NAME/potpisan.pdf" ||
  fail "Fajl potpisan iz paketa nema podatke za dugoročnu provjeru (/DSS)."
echo 'Iz raspakovanog paketa: --help radi; B-LTA potpis fajla „ugovor čšž.pdf“ prolazi qpdf, pdfsig i provjeru na Linuxu.'
echo "Gotovo: out/$NAME.zip"

# ---------------------------------------------------------------------------------------------
# 8. The window's libraries: qtbase, PDFium and Qt PDF's front-end, cross-built once each.
# ---------------------------------------------------------------------------------------------
# These builds take hours the first time, at the lowest priority so that the machine stays
# usable; so the window's stages (8 to 10) run only on request (--window), and without it the
# script ends with velmora-sign's zip. The test services are started again for the window.
if [ "$WITH_WINDOW" != 1 ]; then
  echo "Biblioteke prozora za Windows: preskočene (pokrenite sa --window da se izgrade)."
  exit 0
fi
stop_fixture
renice -n 19 -p $$ >/dev/null
source "$ROOT/scripts/windows/qt.sh"
source "$ROOT/scripts/windows/pdfium.sh"
build_library qt6-base
build_library pdfium
step "PDFium pod Wine-om: otvara, iscrtava i čita tests/data/classic.pdf"
wine "${PREFIX[pdfium]}/bin/pdfium_probe.exe" "$(windows_path "$ROOT/tests/data/classic.pdf")" \
  Velmora >"$WIN/logs/pdfium-probe.log" 2>&1 ||
  fail_log "$WIN/logs/pdfium-probe.log" \
    "PDFium izgrađen za Windows ne otvara, ne iscrtava ili ne čita probni PDF pod Wine-om."
cat "$WIN/logs/pdfium-probe.log"
build_library qt6-pdf
echo "Biblioteke prozora za Windows: ${PREFIX[qt6-base]}, ${PREFIX[pdfium]}, ${PREFIX[qt6-pdf]}"

# ---------------------------------------------------------------------------------------------
# 9. The window: velmora.exe and its tests against those libraries, the tests under Wine, and a
#    display (Xvfb) for the installed window.
# ---------------------------------------------------------------------------------------------
WINDOW_BUILD=$ROOT/build-win64-window
step "Gradim velmora.exe i testove prozora za Windows (build-win64-window/)"
log=$WIN/logs/build-window.log
started=$SECONDS
# The build runs a Qt tool of ours under Wine (the icon and the logo): Qt's DLLs and plugins.
runtime_dirs
export_wine_path
export QT_PLUGIN_PATH
QT_PLUGIN_PATH=$(windows_path "${PREFIX[qt6-base]}/plugins")
{
  cmake -S . -B "$WINDOW_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" "${LAUNCHER[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_APP=ON -DVELMORA_BUILD_TESTS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_ADDITIONAL_PACKAGES_PREFIX_PATH="${PREFIX[qt6-pdf]}" &&
    cmake --build "$WINDOW_BUILD" -j "$JOBS"
} >"$log" 2>&1 ||
  fail_log "$log" "Izgradnja prozora za Windows nije uspjela (greška kompajlera iznad)."
echo "   velmora.exe: $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"

WINDOW_FIXTURE=$WINDOW_BUILD/fixture
stop_fixtures() {
  stop_fixture
  bash tests/fixtures/stop.sh "$WINDOW_FIXTURE" >/dev/null 2>&1 || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
}
trap stop_fixtures EXIT
start_services "$WINDOW_FIXTURE" fixture-window.log

WINDOW_SIGNED=$WINDOW_BUILD/signed-under-wine
rm -rf "$WINDOW_SIGNED"
mkdir -p "$WINDOW_SIGNED"
# Among them the walk of a user through the window (app.test_window_walk): "ugovor čšž.pdf"
# opened, the stamp drawn, a PKCS#12 key at B-T, "Otvori ovdje", the green bar; its picture of
# the window at the end is kept in the logs.
step "Testovi prozora pod Wine-om (bez ekrana: -platform offscreen), sa šetnjom kroz prozor"
log=$WIN/logs/tests-window-wine.log
started=$SECONDS
rm -f "$WIN/logs/window-walk.png"
VELMORA_SIGNED_COPIES=$WINDOW_SIGNED \
  VELMORA_WALK_SCREENSHOT="$(windows_path "$WIN/logs/window-walk.png")" \
  ctest --test-dir "$WINDOW_BUILD" -R '^app[.]' -E '^fixture[.](start|stop)$' -FS velmora_env \
  -FC velmora_env --output-on-failure --timeout 900 >"$log" 2>&1 ||
  fail_log "$log" "Testovi prozora pod Wine-om nisu prošli (izvještaj ctest-a iznad)."
grep -E "tests passed|Total Test time" "$log"
echo "   testovi prozora: $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
[ -s "$WIN/logs/window-walk.png" ] || fail "Šetnja kroz prozor nije ostavila sliku prozora."
[ -f "$WINDOW_SIGNED/window_walk.pdf" ] ||
  fail "Šetnja kroz prozor nije ostavila potpisan fajl u $WINDOW_SIGNED."
check_signed_folder "$WINDOW_SIGNED" "$WINDOW_FIXTURE"

# A display of its own, 1366x768 as the smallest laptops have; on no network port. -displayfd
# says the display's number once it accepts clients.
step "Ekran za prozor (Xvfb 1366x768)"
display_file=$WIN/work/xvfb-display
rm -f "$display_file"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$display_file" \
  >"$WIN/logs/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 600); do
  [ -s "$display_file" ] && break
  kill -0 "$XVFB_PID" 2>/dev/null || break
  sleep 0.1
done
[ -s "$display_file" ] || fail_log "$WIN/logs/xvfb.log" "Xvfb se nije pokrenuo."
WINDOW_DISPLAY=:$(tr -d '\n' <"$display_file")

# ---------------------------------------------------------------------------------------------
# 10. The installer: the window and velmora-sign with what they load, built with NSIS, installed
#     silently into a fresh Wine prefix, started, and uninstalled again.
# ---------------------------------------------------------------------------------------------
step "Instalacioni program (NSIS): out/velmora-$VERSION_TEXT-setup.exe"
WSTAGE=$WINDOW_BUILD/package/Velmora
rm -rf "$WINDOW_BUILD/package"
mkdir -p "$WSTAGE/platforms" "$WSTAGE/imageformats" "$WSTAGE/licences"
for exe in velmora.exe velmora-sign.exe; do
  cp "$WINDOW_BUILD/bin/$exe" "$WSTAGE/"
  $HOST-strip "$WSTAGE/$exe"
done
cp "${PREFIX[qt6-base]}/plugins/platforms/qwindows.dll" "$WSTAGE/platforms/"
cp "${PREFIX[qt6-base]}"/plugins/imageformats/*.dll "$WSTAGE/imageformats/"
copy_needed_dlls "$WSTAGE" "$WSTAGE"/*.exe "$WSTAGE"/platforms/*.dll "$WSTAGE"/imageformats/*.dll
for f in main.ui about.ui icon_velmora.ico logo_velmora.png velmora_cnr.qm qtbase_hr.qm \
  LICENSES.txt LICENSE_LGPL_v3.txt SourceSans3-Regular.ttf SourceSans3-OFL.txt; do
  [ -f "$WINDOW_BUILD/bin/$f" ] || fail "Nema $f u $WINDOW_BUILD/bin."
  cp "$WINDOW_BUILD/bin/$f" "$WSTAGE/"
done
cp "$STAGE"/licences/*.txt "$WSTAGE/licences/"
for lib in qt6-base pdfium; do
  src=$WIN/src/${SOURCE_PACKAGE[$lib]:-$lib}-${VERSION[$lib]//:/_}
  [ -f "$src/debian/copyright" ] && cp "$src/debian/copyright" "$WSTAGE/licences/$lib.txt"
done
# What the uninstaller removes: exactly the files and folders above, deepest first.
file_list=$WINDOW_BUILD/package/files.nsh
(
  cd "$WSTAGE"
  find . -type f | sort | sed -e 's|^\./||' -e 's|/|\\|g' -e 's|.*|Delete "$INSTDIR\\&"|'
  find . -mindepth 1 -type d | sort -r | sed -e 's|^\./||' -e 's|/|\\|g' -e 's|.*|RMDir "$INSTDIR\\&"|'
) >"$file_list"
SETUP=out/velmora-$VERSION_TEXT-setup.exe
log=$WIN/logs/makensis.log
makensis -V2 -DVERSION="$VERSION_TEXT" -DSTAGE="$WSTAGE" -DOUTFILE="$ROOT/$SETUP" \
  -DFILE_LIST="$file_list" scripts/windows/velmora.nsi >"$log" 2>&1 ||
  fail_log "$log" "makensis nije napravio instalacioni program."
echo "Instalacioni program: $SETUP ($(($(stat -c %s "$SETUP") / 1048576)) MB)"

step "Instaliram u novi Wine prefiks, pokrećem instalirani prozor, deinstaliram"
(
  export WINEPREFIX=$WIN/work/wineprefix-install WINEPATH="" QT_PLUGIN_PATH=""
  rm -rf "$WINEPREFIX" "$WIN/work/try-window"
  mkdir -p "$WIN/work/try-window"
  cp tests/data/classic.pdf "$WIN/work/try-window/ugovor čšž.pdf"
  log=$WIN/logs/install.log
  { wine wineboot --init && wineserver -w; } >"$log" 2>&1 || fail_log "$log" "Novi Wine prefiks se ne pravi."
  { wine "$(windows_path "$ROOT/$SETUP")" /S && wineserver -w; } >>"$log" 2>&1 ||
    fail_log "$log" "Tiha instalacija (/S) nije uspjela."
  installed="$WINEPREFIX/drive_c/Program Files/Velmora"
  menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmora.lnk"
  for f in velmora.exe velmora-sign.exe main.ui platforms/qwindows.dll uninstall.exe; do
    [ -f "$installed/$f" ] || fail "Poslije instalacije nema $installed/$f."
  done
  [ -f "$menu" ] || fail "Instalacija nije napravila stavku u Start meniju ($menu)."
  wine reg query 'HKLM\Software\Classes\Velmora.PDF\shell\open\command' >>"$log" 2>&1 &&
    wine reg query 'HKLM\Software\Classes\.pdf\OpenWithProgids' /v Velmora.PDF >>"$log" 2>&1 ||
    fail_log "$log" "Instalacija nije upisala „Otvori pomoću“ za PDF fajlove."

  # The installed window, started as "Open with" starts it; it has opened the document when its
  # log (where the log belongs on Windows) says so.
  user_log="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Velmora/velmora.log"
  DISPLAY=$WINDOW_DISPLAY wine "C:\\Program Files\\Velmora\\velmora.exe" \
    "$(windows_path "$WIN/work/try-window/ugovor čšž.pdf")" >"$WIN/logs/installed-window.log" 2>&1 &
  window_pid=$!
  for _ in $(seq 1200); do
    grep -qs "Otvoren: ugovor čšž.pdf" "$user_log" && break
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qs "Otvoren: ugovor čšž.pdf" "$user_log" ||
    fail_log "$WIN/logs/installed-window.log" \
      "Instalirani prozor nije otvorio „ugovor čšž.pdf“ (nema zapisa u $user_log)."
  # The picture once the window has painted (more than a blank screen's few colours).
  shot=$WIN/logs/installed-window.png
  for _ in $(seq 120); do
    import -display "$WINDOW_DISPLAY" -window root "$shot"
    [ "$(convert "$shot" -format %k info:)" -gt 50 ] && break
    sleep 0.5
  done
  [ "$(convert "$shot" -format %k info:)" -gt 50 ] ||
    fail "Instalirani prozor se nije iscrtao na ekranu ($shot)."
  # Closed as a user closes it (WM_CLOSE): the settings are saved and the process ends.
  wine taskkill /im velmora.exe >>"$log" 2>&1 || true
  for _ in $(seq 600); do
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$window_pid" 2>/dev/null; then
    wineserver -k
    fail "Instalirani prozor se nije završio ni minut pošto je zatvoren (WM_CLOSE)."
  fi
  wineserver -w
  cp "$user_log" "$WIN/logs/installed-window-velmora.log"

  { wine "C:\\Program Files\\Velmora\\uninstall.exe" /S && wineserver -w; } >>"$log" 2>&1 ||
    fail_log "$log" "Tiha deinstalacija (/S) nije uspjela."
  [ ! -e "$installed" ] || fail "Poslije deinstalacije ostalo je: $(find "$installed" | head -5)"
  [ ! -e "$menu" ] || fail "Poslije deinstalacije ostala je stavka u Start meniju."
  ! wine reg query 'HKLM\Software\Classes\Velmora.PDF' >/dev/null 2>&1 ||
    fail "Poslije deinstalacije ostao je ključ HKLM\\Software\\Classes\\Velmora.PDF."
  ! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora' \
    >/dev/null 2>&1 || fail "Poslije deinstalacije ostao je unos u „Programi i funkcije“."
)
echo "Instalacija, pokretanje instaliranog prozora (snimak: $WIN/logs/installed-window.png) i deinstalacija bez ostataka: u redu."

echo "Gotovo: out/$NAME.zip i $SETUP"
