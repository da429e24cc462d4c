#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need (when run as root and
# something is missing).
set -euo pipefail
packages=(
  cmake ninja-build g++ python3 googletest libgtest-dev libbenchmark-dev
  llvm-22-dev liblld-22-dev clang-22 lld-22 llvm-22-tools libclang-rt-22-dev
  libsleef-dev libmpfr-dev wabt
  qemu-user wine64
  libc6-dev-i386-cross libc6-dev-arm64-cross libc6-dev-armel-cross libc6-dev-armhf-cross
  libgcc-12-dev-i386-cross libgcc-12-dev-arm64-cross libgcc-12-dev-armel-cross
  libgcc-12-dev-armhf-cross
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
