#!/usr/bin/env bash
# Installs what the project needs to build and test on Debian (bookworm). Runs apt-get as root, or
# through sudo otherwise. Safe to run again.
set -euo pipefail
packages=(
    g++ libtsan2 clang libclang-rt-14-dev cmake ninja-build pkg-config git python3
    libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev libcli11-dev libicu-dev
    qt6-base-dev libgl-dev fonts-dejavu-core libcairo2-dev time
    # zelm serve (HTTP, JSON, the map library of its page) and the test of that page in a browser
    libcpp-httplib-dev nlohmann-json3-dev libjs-leaflet chromium chromium-driver python3-selenium
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
