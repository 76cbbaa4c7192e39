#!/usr/bin/env bash
# Builds the corpus test and prints, per rule and per source (the generated corpus, then each
# package of artwork), what the check's rules catch, what they miss and what they flag wrongly;
# then every sample the rules get wrong. With a folder as argument the sets are kept there, with
# samples.tsv saying what each file is.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}" "${corpus_packages[@]}"
configure build-bench -DCMAKE_BUILD_TYPE=Release
build build-bench tst_check_corpus
if [ "$#" -gt 0 ]; then
    mkdir -p "$1"
    export PELLAVO_CORPUS_DIR=$(cd "$1" && pwd)
fi
QT_QPA_PLATFORM=offscreen "$project_dir/build-bench/tests/tst_check_corpus" \
    each_sample_gets_exactly_its_labels packaged_art_gets_what_it_earns \
    packaged_art_defects_are_caught \
    | grep -v -e '^PASS' -e '^\*\*\*' -e '^Config' -e '^Totals' || true
