#!/usr/bin/env bash
# Redraws docs/pellavo.png, docs/pellavo-reorder.png, docs/pellavo-check.png and
# docs/pellavo-fix.png: the real window on generated sample sets, under a virtual X server.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}" xvfb xauth
configure build
build build pellavo readme_picture
mkdir -p "$project_dir/docs"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
    "$project_dir/build/readme_picture" "$project_dir/docs"
echo "Wrote docs/pellavo.png, docs/pellavo-reorder.png, docs/pellavo-check.png and docs/pellavo-fix.png"
