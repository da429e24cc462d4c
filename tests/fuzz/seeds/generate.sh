#!/usr/bin/env bash
# Regenerates the fuzzer's seed corpus (tests/fuzz/corpus) from the sources here:
#   tests/fuzz/seeds/generate.sh [clang]
# Each source becomes bitcode with and without optimisation and debug information, for
# x86-64 and AArch64, and IR text.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
clang="${1:-clang-22}"
out="$here/../corpus"
rm -f "$out"/*
cd "$here"
# No paths of this checkout in the debug information.
flags=(-fdebug-compilation-dir=/seeds -ffile-prefix-map="$here"=. -emit-llvm)
for source in *.c; do
  name="$(basename "$source" .c)"
  "$clang" "${flags[@]}" --target=x86_64-pc-linux-gnu -O0 -g -c "$source" -o "$out/$name-O0-g.bc"
  "$clang" "${flags[@]}" --target=x86_64-pc-linux-gnu -O2 -c "$source" -o "$out/$name-O2.bc"
  "$clang" "${flags[@]}" --target=aarch64-linux-android -O1 -g -c "$source" -o "$out/$name-a64-O1-g.bc"
  "$clang" "${flags[@]}" --target=x86_64-pc-linux-gnu -O1 -S "$source" -o "$out/$name-O1.ll"
done
# No identifiers of this machine's compiler build in the text.
sed -i -e '/^!llvm.ident/d' -e '/^!\([0-9]*\) = !{!"clang version/d' "$out"/*.ll
