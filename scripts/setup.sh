#!/usr/bin/env bash
# Installs what building, running and testing KAMOJIRA needs on Debian 12,
# but only the packages that are missing. Works as root or through sudo.
# Packages named as arguments are installed too, on the same terms (the
# sanitizer and fuzzing scripts ask for clang this way).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-qpa-plugins
  libgl-dev libfontconfig-dev
  libjpeg62-turbo-dev libpng-dev  # the converter's stream of rows
  fonts-noto-cjk
  locales
  qt6-translations-l10n
  desktop-file-utils appstream  # the packaging test's validators
)
packages+=("$@")
if [[ "${KAMOJIRA_WITH_DISPLAY_TOOLS:-0}" == 1 ]]; then
  packages+=(xvfb xauth imagemagick)  # a private X server and screenshots of the window
fi
if [[ "${KAMOJIRA_WITH_PACKAGING_TOOLS:-0}" == 1 ]]; then
  packages+=(dpkg-dev file)  # dpkg-shlibdeps, and what CPack uses to find the programs
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo); fi
  # sudo resets the environment, so the variable goes through env.
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
  "${sudo[@]}" "${apt[@]}" update -qq
  "${sudo[@]}" "${apt[@]}" install -y -qq "${missing[@]}"
fi
