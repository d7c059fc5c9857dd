#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building, running and testing the host.
# Idempotent and quiet when everything is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libbrotli-dev brotli nlohmann-json3-dev libssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth x11-utils xdotool imagemagick dbus-x11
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

# The Windows build compiles brotli from Debian's source package, pinned to the version of the
# main archive (the security pool serves no sources here).
brotli_version=1.0.9-2
brotli_dir="$root/.deps/brotli-1.0.9"
if [ ! -f "$brotli_dir/c/dec/decode.c" ]; then
  src_list=/etc/apt/sources.list.d/tolmerik-src.sources
  if [ ! -f "$src_list" ]; then
    # Source entries for the machine's own main archive, without the security pool.
    awk 'BEGIN{RS="";ORS="\n\n"} !/security/' /etc/apt/sources.list.d/debian.sources \
      | sed 's/^Types: deb$/Types: deb-src/' > "$src_list"
    apt-get update -qq
  fi
  mkdir -p "$root/.deps"
  (cd "$root/.deps" && apt-get source -qq --only-source "brotli=$brotli_version" >/dev/null 2>&1)
  test -f "$brotli_dir/c/dec/decode.c" || { echo "setup: brotli source missing after apt-get source" >&2; exit 1; }
fi

# The URL Standard's reference parser (npm package whatwg-url, pinned by the lock file) that the
# URL tests compare our parser against; installed again only when the lock file has changed.
oracle_dir="$root/tests/url-oracle"
oracle_stamp="$oracle_dir/node_modules/.installed-lock.json"
if ! cmp -s "$oracle_dir/package-lock.json" "$oracle_stamp"; then
  echo "setup: installing the reference URL parser (npm ci)"
  (cd "$oracle_dir" && npm ci --no-audit --no-fund --silent)
  cp "$oracle_dir/package-lock.json" "$oracle_stamp"
fi
