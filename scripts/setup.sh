#!/usr/bin/env bash
# Installs what building, running and testing KAMOJIRA needs on Debian 12,
# but only the packages that are missing. Works as root or through sudo.
# Packages named as arguments are installed too, on the same terms (the
# sanitizer and fuzzing scripts ask for clang this way).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-qpa-plugins
  libgl-dev libfontconfig-dev libtiff-dev
  libjpeg62-turbo-dev libpng-dev libisal-dev  # the converter's stream of rows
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
((${#missing[@]})) || exit 0

# One line per step; what apt and dpkg say goes to a log, shown only when a
# step fails.
if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
  echo "setup: asking sudo for the right to install what is missing"
  if ! sudo -v; then
    echo "setup: sudo refused; as root, run: apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
else
  echo "setup: installing needs root or sudo; as root, run: apt-get install --no-install-recommends sudo ${missing[*]}" >&2
  exit 1
fi
log="$(mktemp "${TMPDIR:-/tmp}/kamojira-setup.XXXXXX")"
trap 'rm -f "$log"' EXIT
step() {
  local what="$1"
  shift
  echo "setup: $what"
  if ! "$@" >"$log" 2>&1 </dev/null; then
    echo "setup: failed while $what; apt said:" >&2
    cat "$log" >&2
    exit 1
  fi
}
# sudo resets the environment, so the variable goes through env.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
step "updating the package lists" "${apt[@]}" update
step "installing ${missing[*]}" "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
echo "setup: done"
