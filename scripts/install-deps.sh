#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Works as root or as a user with sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang-format
  libcrypto++-dev libcrypto++-utils zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev libgl-dev fonts-dejavu-core
  clang
  # a private print server (cupsd, lp, lpstat, the socket backend) for the tests
  cups-daemon cups-client cups
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# libFuzzer ships in the runtime package of clang's own version.
clang_runtime() {
  local version
  version=$(clang++ -dumpversion 2>/dev/null | cut -d. -f1)
  [ -n "$version" ] && echo "libclang-rt-$version-dev"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if runtime=$(clang_runtime) && ! installed "$runtime"; then
  missing+=("$runtime")
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
# sudo drops the caller's environment, so the non-interactive setting is
# passed on the command line through env.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Missing packages need root: run as root or install sudo." >&2
    exit 1
  fi
  as_root=(sudo "${as_root[@]}")
fi
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
# clang was missing until now: its runtime (libFuzzer) follows.
if runtime=$(clang_runtime) && ! installed "$runtime"; then
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "$runtime"
fi
