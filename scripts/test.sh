#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds the test tree and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh test
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1
cd build/test
ctest --output-on-failure -j "$(nproc)" "$@"
