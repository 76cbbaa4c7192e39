#!/usr/bin/env bash
# Redraws docs/pellavo-animation.png: the real window playing a generated animated set on the
# dark background at 50 %, captured from a virtual X server at moments of the loop. A folder as
# argument also receives the whole window at each moment.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}" xvfb xauth
configure build
build build pellavo animation_picture
mkdir -p "$project_dir/docs"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
    "$project_dir/build/animation_picture" "$project_dir/docs" "$@"
echo "Wrote docs/pellavo-animation.png"
