#!/usr/bin/env bash
# Builds the animation benchmark with optimisation and prints its figures twice: offscreen, and
# on a virtual X server, where every frame also goes to the screen. An argument sets the
# seconds of playing measured (10 by default). Then, offscreen, what the hostile sets cost: the
# peak memory and the longest stall of the window.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}" xvfb xauth
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench bench_animation
QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_animation" "$@"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" \
    "$project_dir/build-bench/bench_animation" "$@"
for set in one-pixel large-canvas clean; do
    QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/bench_animation" memory "$set"
done
