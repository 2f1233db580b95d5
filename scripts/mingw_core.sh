#!/usr/bin/env bash
# Compiles the portable libraries for Windows with mingw-w64 (preset "mingw-core"), with
# <windows.h> in scope wherever the window-message names are used, so that a name or a type the
# Windows headers claim fails here and not on the Windows build. Compile only: linking and
# running come with the Windows implementation of the platform layer.
# The cross build runs the generators (hint table, dictionary resource) of the native build in
# build/ (preset "ci"), and builds them there first when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VELM_MINGW_JOBS:-$(nproc)}

# The libraries that hold no platform implementation. The platform implementation itself, the
# Authenticode verifier on OpenSSL and the signing library are Linux-only for now.
libraries=(
  velm_platform
  velm_log
  velm_resources
  velm_module_resources
  velm_i18n
  velm_tracking
  velm_config
  velm_analysis
  velm_ui
  velm_local_page
  velm_media
  velm_integrity
  velm_download
  velm_install
  velm_app
)

if [ ! -x build/src/analysis/velm_hint_table_gen ] || [ ! -x build/tools/velm-make-dictionary ]; then
  cmake --preset ci >/dev/null
  cmake --build --preset ci -j "$jobs" --target velm_hint_table_gen velm-make-dictionary
fi

cmake --preset mingw-core >/dev/null
cmake --build build-mingw -j "$jobs" --target "${libraries[@]}"
echo "mingw-core: compiled ${libraries[*]}"
