#!/usr/bin/env bash
# Builds the upload archive benchmark with optimisation and prints its figures. The archive goes
# to the folder given (the temporary folder by default): its disk decides the fsync's cost.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}"
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench bench_upload_zip
QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_upload_zip" "$@"
