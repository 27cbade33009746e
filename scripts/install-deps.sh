#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (scripts/packages.txt), or the packages
# named, as scripts/install-deps.sh PACKAGE... for a tool one script alone needs; does nothing when
# all are present.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

missing=()
while read -r package; do
  [ -z "$package" ] && continue
  # A tool another installed package provides (npm comes with some builds of nodejs) is there too.
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' &&
     ! command -v "$package" >/dev/null; then
    missing+=("$package")
  fi
done < <(if [ $# -gt 0 ]; then printf '%s\n' "$@"; else cat "$here/packages.txt"; fi)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
