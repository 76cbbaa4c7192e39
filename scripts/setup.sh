# Shared by run.sh and test.sh: installs the Debian packages that are missing, then configures and
# builds. Sourced, not run.

# CMake's default generator needs make; a minimal system has none. libzip writes the upload
# archive and is found through pkg-config; zlib checks the chunks of animated PNGs.
build_packages=(cmake make g++ pkgconf qt6-base-dev qt6-svg-dev libzip-dev zlib1g-dev)
# The tick image is drawn by the SVG image plugin; Qt's own dialogs speak Japanese through its
# translations.
run_packages=(libqt6svg6 libzip4 qt6-translations-l10n)
# Artwork nobody here drew, which the check's corpus test fits into stickers at test time: clip
# art, and pixel-art sprites.
corpus_packages=(openclipart-png pingus-data)

missing_packages() {
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qx installed; then
            printf '%s\n' "$pkg"
        fi
    done
}

# Every caption is Japanese: without a Japanese font each one is a row of boxes.
japanese_font_missing() {
    ! command -v fc-list >/dev/null 2>&1 || [ -z "$(fc-list :lang=ja 2>/dev/null)" ]
}

ensure_packages() {
    local wanted=("$@")
    if japanese_font_missing; then
        wanted+=(fonts-ipafont-gothic)
    fi
    local missing
    mapfile -t missing < <(missing_packages "${wanted[@]}")
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "Pellavo needs these Debian packages first:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# configure BUILD_DIR [CMAKE_OPTION ...]
configure() {
    local dir=$1
    shift
    cmake -S "$project_dir" -B "$project_dir/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

# build BUILD_DIR [TARGET ...]: every target when none is named
build() {
    local dir=$1
    shift
    local targets=()
    if [ "$#" -gt 0 ]; then
        targets=(--target "$@")
    fi
    cmake --build "$project_dir/$dir" --parallel "$(nproc)" "${targets[@]}"
}
