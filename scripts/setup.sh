#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building, running and testing the host.
# Idempotent and quiet when everything is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libbrotli-dev brotli nlohmann-json3-dev libssl-dev openssl libcurl4-openssl-dev libsodium-dev curl
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev
  xvfb xauth x11-utils xdotool imagemagick dbus-x11 dbus-daemon openbox
  mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64
  minisign dpkg-dev nodejs
  clang-14 libclang-rt-14-dev llvm-14
  xdg-utils libglib2.0-bin
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Windows build compiles brotli and libsodium from Debian's source packages, pinned to the
# versions of the main archive (the security pool serves no sources here).
fetch_source() {  # <package=version> <folder it unpacks to> <a file it must hold>
  local dir="$root/.deps/$2"
  [ -f "$dir/$3" ] && return 0
  local src_list=/etc/apt/sources.list.d/tolmerik-src.sources
  if [ ! -f "$src_list" ]; then
    # Source entries for the machine's own main archive, without the security pool.
    awk 'BEGIN{RS="";ORS="\n\n"} !/security/' /etc/apt/sources.list.d/debian.sources \
      | sed 's/^Types: deb$/Types: deb-src/' > "$src_list"
    apt-get update -qq
  fi
  mkdir -p "$root/.deps"
  (cd "$root/.deps" && apt-get source -qq --only-source "$1" >/dev/null 2>&1)
  test -f "$dir/$3" || { echo "setup: $1 source missing after apt-get source" >&2; exit 1; }
}
fetch_source brotli=1.0.9-2 brotli-1.0.9 c/dec/decode.c
fetch_source libsodium=1.0.18-1+deb12u1 libsodium-1.0.18 src/libsodium/include/sodium.h

# The URL Standard's reference parser (npm package whatwg-url, pinned by the lock file) that the
# URL tests compare our parser against; installed again only when the lock file has changed.
oracle_dir="$root/tests/url-oracle"
oracle_stamp="$oracle_dir/node_modules/.installed-lock.json"
if ! cmp -s "$oracle_dir/package-lock.json" "$oracle_stamp"; then
  echo "setup: installing the reference URL parser (npm ci)"
  (cd "$oracle_dir" && npm ci --no-audit --no-fund --silent)
  cp "$oracle_dir/package-lock.json" "$oracle_stamp"
fi
