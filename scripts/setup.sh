#!/usr/bin/env bash
# Installs what building, running and testing KAMOJIRA needs on Debian 12,
# but only the packages that are missing. Works as root or through sudo.
# Packages named as arguments are installed too, on the same terms (the
# sanitizer and fuzzing scripts ask for clang this way).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-qpa-plugins
  libgl-dev
  fonts-noto-cjk
  locales
)
packages+=("$@")
if [[ "${KAMOJIRA_WITH_DISPLAY_TOOLS:-0}" == 1 ]]; then
  packages+=(xvfb xauth imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  # sudo resets the environment, so the front end is passed through env.
  export DEBIAN_FRONTEND=noninteractive
  if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo env DEBIAN_FRONTEND=noninteractive); fi
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
fi
