#!/usr/bin/env bash
# Builds the animated fix-up benchmark with optimisation and prints its figures beside Debian's
# apngasm and pngquant (installed here when missing; skipped with a message where they cannot
# be). PELLAVO_ANIMATION_MB sets the frames' byte bound the built program's peak is held to.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}"
(ensure_packages apngasm pngquant) || echo "apngasm and pngquant are not installed: the usual path is skipped"
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench bench_fix_animated pellavo
QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_fix_animated" "$@"
