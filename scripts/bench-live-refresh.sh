#!/usr/bin/env bash
# Builds the live refresh's benchmark with optimisation and prints its figures; the quiet folder
# is watched for a minute three times, so it runs for about four minutes.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}"
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench bench_live_refresh
QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_live_refresh" "$@"
