#!/usr/bin/env bash
# Builds the fix-up benchmark with optimisation and prints its figures; run with an argument to
# set the number of runs. Under taskset the pool sees only the cores it is given. With --memory
# it prints the peak memory and seconds of `pellavo --fix` on heavy sets instead; further
# arguments are other pellavo executables to measure on the same files (an older build, say).
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}" zlib1g-dev
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench pellavo bench_fix
if [[ "${1:-}" == --memory ]]; then
    shift
    QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_fix" --memory \
        "$project_dir/build-bench/pellavo" "$@"
    exit
fi
QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_fix" "$@"
echo "on two cores (taskset -c 0,1):"
QT_QPA_PLATFORM=offscreen taskset -c 0,1 "$project_dir/build-bench/bench_fix" "$@"
