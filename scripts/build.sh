#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <test|release|bench|fuzz>.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
case "$kind" in
  test)    args=(-DCMAKE_BUILD_TYPE=Debug -DPANOREL_TESTS=ON -DPANOREL_SANITIZE=ON -DCMAKE_CXX_FLAGS=-O1) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release -DPANOREL_TESTS=OFF) ;;
  bench)   args=(-DCMAKE_BUILD_TYPE=Release -DPANOREL_TESTS=OFF -DPANOREL_BENCH=ON) ;;
  fuzz)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPANOREL_TESTS=OFF -DPANOREL_FUZZ=ON
                 -DPANOREL_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: scripts/build.sh test|release|bench|fuzz" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" -G Ninja "${args[@]}" >/dev/null
cmake --build "build/$kind" -j "$(nproc)"
