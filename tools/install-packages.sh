#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need.
#
# Another apt process (an unattended upgrade, a second terminal) may hold the
# package locks: this waits up to ten minutes for them instead of failing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
lock_timeout=600
apt_get=($sudo_cmd apt-get -o DPkg::Lock::Timeout=$lock_timeout)

# apt-get waits for the dpkg lock by itself, but "update" gives up at once on
# the package-list lock: retry it while that lock is what stops it.
apt_update() {
  local log waited=0
  log="$(mktemp)"
  until "${apt_get[@]}" update 2>"$log"; do
    cat "$log" >&2
    if ! grep -q 'Could not get lock\|Unable to lock' "$log" || [ "$waited" -ge "$lock_timeout" ]; then
      rm -f "$log"
      return 1
    fi
    echo "Another apt process holds the package lists; waiting..." >&2
    sleep 5
    waited=$((waited + 5))
  done
  cat "$log" >&2
  rm -f "$log"
}

apt_update
# shellcheck disable=SC2046
"${apt_get[@]}" install -y --no-install-recommends $(grep -v '^#' "$here/packages.txt")
