#!/bin/sh
# Regenerates ../math/coeffs.h and ../math/coeffs_dp.h with sollya (Debian package "sollya"):
#   gen_coeffs.sh [single|double]   (both when no argument is given; several minutes)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
run() {
  sollya --flush "$here/$1" | grep -v -e "^Display mode" -e "^The precision" > "$2.tmp"
  mv "$2.tmp" "$2"
  echo "wrote $2"
}
which=${1:-both}
if [ "$which" != double ]; then run gen_coeffs.sollya "$here/../math/coeffs.h"; fi
if [ "$which" != single ]; then run gen_coeffs_dp.sollya "$here/../math/coeffs_dp.h"; fi
