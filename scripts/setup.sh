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
  man-db  # man -l for the manual pages in the tree, and their test
  python3-pil fonts-dejavu-core  # the art test measures the face again, as core/art/make_face.py does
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
# step fails. As root, apt-get runs as it is. Otherwise sudo is asked to run
# apt-get alone, first without a password (a rule may let apt-get run without
# one, though not everything), and for the password only when that is refused
# and there is a terminal to ask on.
user="$(id -un)"
if [[ $(id -u) -eq 0 ]]; then
  as_root=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null; then
  as_root=(sudo -n)  # with no input to read, apt's packages ask no question
else
  cat >&2 <<EOF
setup: installing what is missing needs root or sudo; either, as root:
  apt-get update && apt-get install --no-install-recommends ${missing[*]}
or give $user sudo (as root: apt-get install sudo && adduser $user sudo), log in again and run this again
EOF
  exit 1
fi
# Says why sudo did not run apt-get and what to do, then ends: the apt-get
# line to run as root, or $2, the other way.
refused() {
  cat >&2 <<EOF
setup: $1; either, as root:
  apt-get update && apt-get install --no-install-recommends ${missing[*]}
or $2
EOF
  exit 1
}
in_sudo_group() { id -nG "$user" 2>/dev/null | tr ' ' '\n' | grep -qx sudo; }
log="$(mktemp "${TMPDIR:-/tmp}/kamojira-setup.XXXXXX")"
trap 'rm -f "$log"' EXIT
# Runs one apt-get command as root; sudo's own refusal (status 1: apt-get
# fails with 100) is told apart from apt's failure.
step() {
  local what="$1" status=0
  shift
  echo "setup: $what"
  "${as_root[@]}" "$@" >"$log" 2>&1 </dev/null || status=$?
  if ((status == 1)) && [[ ${as_root[*]} == "sudo -n" ]]; then
    # Not without a password: asked for on the terminal, where there is one.
    if ! { : </dev/tty; } 2>/dev/null; then
      other="run this again from a terminal, where sudo can ask for $user's password"
      in_sudo_group || other+=" (once $user may use sudo: as root, adduser $user sudo, then log in again)"
      refused "sudo wants $user's password to run apt-get, and there is no terminal to ask for it on" "$other"
    fi
    echo "setup: sudo asks for $user's password, to run apt-get"
    as_root=(sudo)
    status=0
    "${as_root[@]}" "$@" >"$log" 2>&1 </dev/null || status=$?
  fi
  ((status)) || return 0
  if ((status == 1)) && [[ ${as_root[0]} == sudo ]]; then
    cat "$log" >&2
    in_sudo_group &&
      refused "sudo did not run apt-get for $user (the password was refused, or sudo's rules keep apt-get from $user)" \
        "run this again and give the password; if it is refused again, whoever keeps this machine's sudo rules can let $user run apt-get"
    refused "sudo did not run apt-get for $user" \
      "let $user run apt-get through sudo (as root: adduser $user sudo), log in again and run this again"
  fi
  echo "setup: failed while $what; apt said:" >&2
  cat "$log" >&2
  exit 1
}
step "updating the package lists" apt-get update
step "installing ${missing[*]}" apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: done"
