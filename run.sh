#!/usr/bin/env bash
# Builds Pellavo and starts it.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}"
configure build
build build pellavo
exec "$project_dir/build/pellavo"
