#!/bin/sh
# Regenerates ../math/coeffs.h with sollya (Debian package "sollya"); takes about a minute.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../math/coeffs.h}
sollya --flush "$here/gen_coeffs.sollya" | grep -v -e "^Display mode" -e "^The precision" > "$out.tmp"
mv "$out.tmp" "$out"
echo "wrote $out"
