#!/usr/bin/env bash
# Builds the corpus test and prints, per rule, what the check's rules catch on the labelled
# corpus, what they miss and what they flag wrongly; then every sample the rules get wrong.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}"
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench tst_check_corpus
QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/tests/tst_check_corpus" each_sample_gets_exactly_its_labels \
    | grep -v -e '^QINFO' -e '^PASS' -e '^\*\*\*' -e '^Config' -e '^Totals' || true
