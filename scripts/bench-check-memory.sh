#!/usr/bin/env bash
# Builds the check's memory benchmark with optimisation and prints peak memory and seconds of
# `pellavo --check` on its heavy sets. Extra arguments are other pellavo executables to measure
# on the same files (an older build, say), the one just built first.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" zlib1g-dev
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench pellavo bench_check_memory
QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_check_memory" \
    "$project_dir/build-bench/pellavo" "$@"
