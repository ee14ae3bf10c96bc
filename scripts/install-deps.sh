#!/bin/sh
# Installs the Debian packages that building, testing and running Quenmar need.
# Idempotent: only packages that are not installed yet are passed to apt-get.
set -eu

BUILD="g++ cmake make ninja-build pkg-config libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev
nlohmann-json3-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libfreetype-dev
libpng-dev libjpeg-dev libwebp-dev libtiff-dev libzstd-dev liblzma-dev libdeflate-dev
libbrotli-dev libbz2-dev libharfbuzz-dev libgl-dev libfontconfig-dev libexpat1-dev libssl-dev
libfribidi-dev
libx11-dev"
TEST="xvfb xauth xdotool xclip imagemagick x11-apps mesa-utils libgl1-mesa-dri libxdamage-dev python3 clang
libclang-rt-14-dev openssl tesseract-ocr tesseract-ocr-eng
python3-sqlalchemy python3-twisted"
RUN="curl wget p7zip-full tar fonts-jetbrains-mono fonts-dejavu-core fonts-wqy-microhei fonts-noto-cjk"
# The engine platform: never with recommends (they pull in another lobby client).
ENGINE="spring"

missing() {
    out=""
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
            out="$out $p"
        fi
    done
    echo "$out"
}

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

need=$(missing $BUILD $TEST $RUN)
need_engine=$(missing $ENGINE)
if [ -z "$need" ] && [ -z "$need_engine" ]; then
    exit 0
fi
echo "install-deps: installing:$need$need_engine"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
if [ -n "$need" ]; then
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -qq $need
fi
if [ -n "$need_engine" ]; then
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -qq --no-install-recommends $need_engine
fi
