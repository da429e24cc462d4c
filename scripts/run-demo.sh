#!/usr/bin/env bash
# Runs the demonstration front end and checks the module it prints with LLVM's verifier.
set -euo pipefail
build_dir=${1:-build}
"$build_dir/examples/zelto_demo" 2> "$build_dir/demo.ll"
cat "$build_dir/demo.ll"
/usr/lib/llvm-22/bin/opt -passes=verify -disable-output "$build_dir/demo.ll"
echo "demo: module verified"
