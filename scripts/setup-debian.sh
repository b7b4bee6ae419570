#!/usr/bin/env bash
# Installs the Debian packages listed in debian-packages.txt that are missing: with `build`, those
# of its [build] section (what building and running the examples need); without an argument,
# every package listed. Run as root it installs them (adding the i386 architecture when
# needed); otherwise it names what is missing and fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case ${1:-} in
  build | "") section=${1:-} ;;
  *) echo "usage: setup-debian.sh [build]" >&2; exit 2 ;;
esac
# The package lines, of one section or of all: "[name]" starts a section; comments and blank
# lines are skipped.
mapfile -t wanted < <(awk -v want="$section" '
  /^[[:space:]]*(#|$)/ { next }
  /^\[.*\]$/ { in_section = $0 == "[" want "]"; next }
  want == "" || in_section { print $1 }' "$here/debian-packages.txt")

# A plain name is the native architecture's package (or an architecture-independent one): with
# the :i386 one installed too, the plain query would print both statuses.
native=$(dpkg --print-architecture)
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg:$native" 2>/dev/null ||
           dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "setup-debian: missing packages (install them as root): ${missing[*]}" >&2
  exit 1
fi
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
echo "setup-debian: installing ${missing[*]} (apt-get, a few minutes on a fresh machine)"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
