#!/usr/bin/env bash
# Installs what the build needs beyond a fresh Debian machine with g++, CMake,
# GoogleTest, Google Benchmark and zlib: CLI11 (the preparer's command line) and
# libcurl (the preparer's --download).
# Does nothing when everything is there already.
set -euo pipefail
missing=()
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
compgen -G "/usr/include/*/curl/curl.h" >/dev/null || [ -f /usr/include/curl/curl.h ] || missing+=(libcurl4-openssl-dev)
[ ${#missing[@]} -eq 0 ] && exit 0
echo "== installing ${missing[*]} (Debian packages)"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
