#!/usr/bin/env bash
# Installs what is missing, builds, and runs the installer's main job for the demo offer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target VelmInstaller velm-offer velm-diag
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
# What a vendor ships: the installer without its debug information.
strip -o "$demo/VelmInstaller" build/src/app/VelmInstaller
# One installer per offer: the vendor stamps the offer's GM id into the executable.
build/tools/velm-offer stamp-gmid "$demo/VelmInstaller" demo --out "$demo/VelmInstaller-demo" >/dev/null
set +e
"$demo/VelmInstaller-demo"
code=$?
set -e
echo "VelmInstaller exited with code $code; log: ${TMPDIR:-/tmp}/Velm_StubInstaller_$(date +%Y%m%d).log"
echo "Not built yet: the embedded demo server, the page hosts, download and installation."
