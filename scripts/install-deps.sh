#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine.
set -euo pipefail
# End-to-end tests use chdman (mame-tools), chattr (e2fsprogs) and strace,
# which makes chosen system calls fail or slows them down.
packages=(cmake g++ make libexpat1-dev zlib1g-dev libgtest-dev python3 zip unzip p7zip-full mame-tools e2fsprogs strace clang)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
