#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Halvern need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libgtkmm-3.0-dev nlohmann-json3-dev libtomlplusplus-dev libsqlite3-dev
  libzstd-dev libssl-dev libarchive-dev libspdlog-dev libsecret-1-dev
  librust-blake3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-16 libclang-rt-16-dev
  xvfb xauth dbus dbus-x11 at-spi2-core python3-dogtail
  adwaita-icon-theme librsvg2-common fonts-wqy-microhei
  b3sum zstd xdotool libx11-dev libxtst-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "missing packages: ${missing[*]}; run this script as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
