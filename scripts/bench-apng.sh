#!/usr/bin/env bash
# Builds the animated PNG reader's benchmark with optimisation and prints its figures.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" zlib1g-dev
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench bench_apng
QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_apng" "$@"
