#!/usr/bin/env bash
# Builds the fix-up benchmark with optimisation and prints its figures; run with an argument to
# set the number of runs. Under taskset the pool sees only the cores it is given.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}"
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench bench_fix
QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_fix" "$@"
echo "on two cores (taskset -c 0,1):"
QT_QPA_PLATFORM=offscreen taskset -c 0,1 "$project_dir/build-bench/bench_fix" "$@"
