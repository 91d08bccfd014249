#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: packages that
# are already installed are not touched, and nothing is fetched when all are.
set -euo pipefail

PACKAGES=(
  # build and test tools
  g++ cmake make git python3 pkgconf googletest libgtest-dev libgmock-dev libbenchmark-dev libtsan2
  # libraries the box's programs link
  libexpat1-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev libcurl4-openssl-dev
  libmrss0-dev libnxml0-dev libjson-c-dev libfreetype-dev
  # test peers and checks (the reference picture decoders, and the
  # compositing library the compositor is measured against)
  libssl-dev tesseract-ocr tesseract-ocr-eng sigrok-cli iproute2 libjpeg-turbo-progs netpbm libpixman-1-dev
  # H.264 test streams and their checks (also the camera peer's media), the stream fuzz target
  ffmpeg x264 clang libclang-rt-14-dev
  # jpegtran (turns ticker strips on a turned screen), djpeg for the tests
  libjpeg-turbo-progs
  # free fonts installed under the box's font names
  fonts-dejavu-core fonts-arphic-ukai
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
