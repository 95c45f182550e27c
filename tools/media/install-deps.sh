#!/usr/bin/env bash
# Installs what tools/media/generate.js needs to regenerate the media (not needed to build or
# test the client): Node.js, ffmpeg (JPEG and H.264 MP4) and lame (MP3), from Debian.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

need=()
command -v node >/dev/null 2>&1 || need+=(nodejs)
command -v ffmpeg >/dev/null 2>&1 || need+=(ffmpeg)
command -v lame >/dev/null 2>&1 || need+=(lame)

if [ "${#need[@]}" -eq 0 ]; then
  echo "media tools already installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"
