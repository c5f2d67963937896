#!/usr/bin/env bash
# Builds the Debian package of Cantorello from the tree: the release build in
# build/ (the one scripts/run.sh and scripts/test.sh make, reused when it is
# there), then CPack's DEB generator over its install rules. The package
# lands in build/package/ and its path is printed last. Install it with
#   sudo apt install ./build/package/cantorello_*.deb
# CANTORELLO_JOBS sets the parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CANTORELLO_JOBS:-$(nproc)}

scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
rm -f build/package/cantorello_*.deb
(cd build && cpack -G DEB)
ls build/package/cantorello_*.deb
