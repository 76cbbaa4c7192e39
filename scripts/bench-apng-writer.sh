#!/usr/bin/env bash
# Builds the animated PNG writer's benchmark with optimisation and prints its figures:
# scripts/bench-apng-writer.sh [WIDTH HEIGHT FRAMES]
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}"
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench bench_apng_writer
# libimagequant spreads its palette search over OpenMP threads; the figures are of one.
OMP_NUM_THREADS=1 QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_apng_writer" "$@"
