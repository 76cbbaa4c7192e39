#!/usr/bin/env bash
# Builds the grid benchmark with optimisation and prints its figures: once with the decoding pool
# at full size, once on two cores with two pool threads, as a small CI machine has them.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}"
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench bench_grid
QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_grid" "$@"
QT_QPA_PLATFORM=offscreen taskset -c 0,1 "$project_dir/build-bench/bench_grid" --threads 2 "$@"
