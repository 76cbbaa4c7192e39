#!/usr/bin/env bash
# Builds the big-folder benchmark with optimisation and prints its figures on an Xvfb display of
# its own, beside qimgv where it is installed (apt-get install qimgv).
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}" xvfb xauth
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench bench_big_folders
if ! command -v qimgv > /dev/null; then
    echo "qimgv is not installed: the figures are Pellavo's alone (apt-get install qimgv)"
fi
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$project_dir/build-bench/bench_big_folders" "$@"
