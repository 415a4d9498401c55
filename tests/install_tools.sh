#!/usr/bin/env bash
# Installs what the tests use on Debian 12: the compiler and GoogleTest, CBC
# (library and command line), GLPK's glpsol, the locale that shows reading
# ignores the decimal comma, the pinned HiGHS package for node, Debian's
# Python with pybind11, numpy and pytest for the Python module (pip, venv,
# setuptools and wheel for its pip install, Dask's distributed scheduler for
# solve_many), and GNU parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

export DEBIAN_FRONTEND=noninteractive
as_root apt-get update
as_root apt-get install -y --no-install-recommends cmake g++ make pkg-config libgtest-dev \
  glpk-utils coinor-cbc coinor-libcbc-dev locales \
  python3 python3-dev pybind11-dev python3-numpy python3-pytest parallel \
  python3-pip python3-venv python3-setuptools python3-wheel python3-distributed
command -v node > /dev/null || as_root apt-get install -y --no-install-recommends nodejs npm
if ! locale -a | grep -qi '^de_DE.utf-\?8$'; then
  as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  as_root locale-gen
fi
npm ci --prefix tests/highs_node --no-audit --no-fund
