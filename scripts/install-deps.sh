#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and renders with.
# Idempotent: only missing packages are fetched.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev
  libexiv2-dev libopencv-dev libarmadillo-dev libcereal-dev
  libexpat1-dev libjpeg62-turbo-dev libtiff-dev libpng-dev liblzma-dev libzstd-dev libdeflate-dev
  ocl-icd-opencl-dev opencl-headers pocl-opencl-icd clinfo
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

# Another package manager may hold apt's and dpkg's locks for minutes, as the daily update does on a
# fresh machine: wait for it up to this many seconds in all.
lock_timeout=900
deadline=$((SECONDS + lock_timeout))

# Whether a process holds a lock on the file. apt and dpkg lock with fcntl, which flock(1) does not
# see; /proc/locks lists every lock by device and inode.
is_locked() {
  local major minor inode
  read -r major minor inode < <(stat -c '%Hd %Ld %i' "$1" 2>/dev/null) || return 1
  grep -q " $(printf '%02x:%02x:%s' "$major" "$minor" "$inode") " /proc/locks
}

# Waits while one of the lock files is held, saying so once; fails when the time is up.
wait_for_locks() {
  local announced="" held lock
  while :; do
    held=""
    for lock in "$@"; do
      if is_locked "$lock"; then
        held="$lock"
        break
      fi
    done
    [ -z "$held" ] && return 0
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "Another package manager still holds $held after ${lock_timeout}s; try again once it is done." >&2
      return 1
    fi
    if [ -z "$announced" ]; then
      echo "Waiting up to $((deadline - SECONDS))s for another package manager (such as the daily update) to release $held ..."
      announced=1
    fi
    sleep 2
  done
}

# DPkg::Lock::Timeout has apt wait for dpkg's locks itself (quietly with -qq), for what is left of the
# time; apt-get update takes the package lists' lock without waiting (apt 2.6): the script waits for it.
apt_get() {
  local left=$((deadline - SECONDS))
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$((left > 0 ? left : 0))" "$@"
}

echo "Installing: ${missing[*]}"
wait_for_locks /var/lib/apt/lists/lock
apt_get update -qq
wait_for_locks /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/cache/apt/archives/lock
apt_get install -y -qq --no-install-recommends "${missing[@]}"
