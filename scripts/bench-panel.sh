#!/usr/bin/env bash
# Builds the check panel's benchmark with optimisation and prints its figures.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}"
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench pellavo bench_panel
QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_panel" "$@"
