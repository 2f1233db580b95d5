#!/usr/bin/env bash
# The installer's main job, end to end, against the demo offer: installs what is missing, builds,
# publishes the demo's server tree, serves it with nginx on loopback, runs the installer as a
# user starts it, and says what happened.
#
# Usage: scripts/demo.sh                   run the demo (run it again to see a run resume)
#        scripts/demo.sh --windows-setup   run the demo's second offer instead: a Windows set-up
#                                          installed in steps through Wine (needs Debian's
#                                          wine64, or VELM_WINDOWS_PROGRAM_RUNNER)
#        scripts/demo.sh --remove          remove what the demo installed and kept, then stop
#
# Everything of the demo lives in build/demo/run (server, certificate, settings, the installer's
# registry store, temp folder and log) except what a user's installation writes into the user's
# folders: the working folder ~/.local/share/Velm/VelmInstaller/{demo,velmdemo,velmthemes} (and
# velmtools) and the installed product under ~/.local/share/Programs. --remove deletes exactly
# those. The Windows set-up's Wine prefix is build/demo/run/wine, never the user's ~/.wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
run="$root/build/demo/run"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
working="$data_home/Velm/VelmInstaller"
products=("$data_home/Programs/Velm Demo Suite" "$data_home/Programs/Offerhub Demo Player")
tools_product="$data_home/Programs/Velm Demo Tools"
wine_prefix="$run/wine"

# The Wine loader of the Windows set-up run: the one named, else Debian's wine64, else PATH's.
find_wine() {
  local candidate
  for candidate in "${VELM_WINDOWS_PROGRAM_RUNNER:-}" /usr/lib/wine/wine64 "$(command -v wine64)" \
    "$(command -v wine)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then echo "$candidate"; return 0; fi
  done
  return 1
}
# Ends the demo prefix's Wine server, which outlives the last Windows program by a few seconds.
stop_wine() {
  local server
  server="$(dirname "$1")/wineserver"
  if [ -x "$server" ] && [ -d "$wine_prefix" ]; then
    WINEPREFIX="$wine_prefix" "$server" -k 2>/dev/null || true
  fi
}

windows_setup=no
if [ "${1:-}" = "--remove" ]; then
  if wine=$(find_wine); then stop_wine "$wine"; fi
  for gm in demo velmdemo velmthemes velmtools; do rm -rf "${working:?}/$gm"; done
  rm -f "$working/ohdemo.offer_declined.txt"
  rmdir "$working" "$data_home/Velm" 2>/dev/null || true
  for product in "${products[@]}" "$tools_product"; do rm -rf "$product"; done
  rm -rf "$run"
  echo "Removed the demo's working folders, its installed product and build/demo/run."
  exit 0
elif [ "${1:-}" = "--windows-setup" ] && [ $# -eq 1 ]; then
  windows_setup=yes
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--windows-setup | --remove]" >&2
  exit 2
fi

bash scripts/setup.sh
if [ ! -f build/CMakeCache.txt ]; then cmake --preset default >/dev/null; fi
cmake --build build -j "$(nproc)" --target VelmInstaller velm-offer velm-diag demo_offer \
  velm_write_local_page
offer="$root/build/demo/offer"  # made by the build: demo/offer/make_demo_offer.sh

# The second offer, velmtools, runs a Windows set-up: only with a Windows-program runner.
offer_gm=velmdemo
again=./scripts/demo.sh
runner_setting=""
if [ $windows_setup = yes ]; then
  if ! wine=$(find_wine); then
    echo "--windows-setup needs Wine: install Debian's wine64 (scripts/setup.sh does) or name a" >&2
    echo "Windows-program runner in VELM_WINDOWS_PROGRAM_RUNNER." >&2
    exit 2
  fi
  if [ ! -d "$offer/tree/stubinfo/velmtools" ]; then
    echo "--windows-setup: the demo offer was built without mingw-w64, so it has no velmtools." >&2
    exit 2
  fi
  offer_gm=velmtools
  again="./scripts/demo.sh --windows-setup"
  runner_setting="windows_program_runner = $wine
unattended_target_folder = $tools_product"
  export WINEPREFIX="$wine_prefix" WINEDEBUG=-all
  # No downloads of add-ons and no desktop menu entries from the demo's prefix.
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
fi

mkdir -p "$run/tmp" "$run/nginx/temp" "$run/registry" "$run/autostart" "$run/locks"
chmod 700 "$run/locks"

# What a vendor ships: the installer without its debug information, the offer's GM id stamped in.
strip -o "$run/VelmInstaller.stripped" build/src/app/VelmInstaller
build/tools/velm-offer stamp-gmid "$run/VelmInstaller.stripped" demo \
  --out "$run/VelmInstaller" >/dev/null
rm -f "$run/VelmInstaller.stripped"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
http_port=$(free_port)
https_port=$(free_port)
page_port=$(free_port)

# The https host's certificate, made for this demo and trusted by the installer alone.
if [ ! -f "$run/www.velm.example.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=www.velm.example" \
    -addext "subjectAltName=DNS:www.velm.example" -keyout "$run/www.velm.example.key" \
    -out "$run/www.velm.example.pem" 2>/dev/null
fi
# The online page (demo/page/) with the public libraries it shares with the local page.
page_root="$run/page"
rm -rf "$page_root"
if [ -d "$root/demo/page/appmsg" ]; then
  mkdir -p "$page_root"
  cp -r "$root/demo/page/appmsg" "$page_root/"
  build/src/ui/velm_write_local_page "$run/local_page" >/dev/null
  cp -r "$run/local_page/includes" "$page_root/appmsg/applications/stub/"
  rm -rf "$run/local_page"
fi

: > "$run/tracking.log"
cat > "$run/nginx/nginx.conf" <<EOF
# One process, in the background, as the user who runs the demo (it reads the user's files).
daemon on;
master_process off;
pid $run/nginx/nginx.pid;
error_log $run/nginx/error.log warn;
events { worker_connections 64; }
http {
  default_type application/octet-stream;
  types { text/html html htm; text/css css; application/javascript js; image/jpeg jpg;
          image/png png; image/svg+xml svg; font/woff woff; font/woff2 woff2; }
  client_body_temp_path $run/nginx/temp; proxy_temp_path $run/nginx/temp;
  fastcgi_temp_path $run/nginx/temp; uwsgi_temp_path $run/nginx/temp; scgi_temp_path $run/nginx/temp;
  log_format velm '\$host \$request_method \$request_uri \$status';
  access_log $run/nginx/access.log velm;
  # Discovery and the download server: the published tree.
  server {
    listen 127.0.0.1:$http_port default_server;
    root $offer/tree;
  }
  # The tracking endpoint: every request is kept in tracking.log.
  server {
    listen 127.0.0.1:$http_port;
    server_name tracking.velm.example;
    access_log $run/tracking.log velm;
    location / { return 204; }
  }
  # The online page, at /<language>/appmsg/applications/stub/stubinstaller-paid.php: over https
  # for the installer's own client, and on a loopback address for the window, whose browser
  # engine resolves names itself and trusts only the system's certificates.
  server {
    listen 127.0.0.1:$https_port ssl;
    listen 127.0.0.1:$page_port;
    server_name www.velm.example 127.0.0.1;
    ssl_certificate $run/www.velm.example.pem;
    ssl_certificate_key $run/www.velm.example.key;
    location ~ "^/[a-z]{3}/(?<page>appmsg/.*\\.php)\$" {
      root $page_root;
      types { }
      default_type text/html;
      try_files /\$page =404;
    }
    location ~ "^/[a-z]{3}/(?<page>appmsg/.*)\$" {
      root $page_root;
      try_files /\$page =404;
    }
  }
}
EOF
/usr/sbin/nginx -p "$run/nginx" -c "$run/nginx/nginx.conf" -e "$run/nginx/error.log"
stop_nginx() {
  if [ -f "$run/nginx/nginx.pid" ]; then kill "$(cat "$run/nginx/nginx.pid")" 2>/dev/null || true; fi
}
trap stop_nginx EXIT
page_address="https://www.velm.example/enu/appmsg/applications/stub/stubinstaller-paid.php"
page_status=none
if [ -d "$page_root" ]; then
  page_status=$(curl -s -o /dev/null -w '%{http_code}' --noproxy '*' \
    --cacert "$run/www.velm.example.pem" --resolve "www.velm.example:443:127.0.0.1" \
    --connect-to "www.velm.example:443:127.0.0.1:$https_port" "$page_address" || true)
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then front_end=gtk; else front_end=unattended; fi
connect="www.velm.example:80=127.0.0.1:$http_port,download.velm.example:80=127.0.0.1:$http_port"
connect+=",tracking.velm.example:80=127.0.0.1:$http_port,www.velm.example:443=127.0.0.1:$https_port"
cat > "$run/velm.conf" <<EOF
# The demo's deployment settings (scripts/demo.sh writes them on every run).
front_end = $front_end
http_connect_to = $connect
tls_extra_ca_files = $run/www.velm.example.pem
video_site_address =
authenticode_trust_roots = $offer/roots.pem
registry_root = $run/registry
autostart_dir = $run/autostart
runtime_dir = $run/locks
page_allowed_origins = https://www.velm.example
# The window's remote page: the demo online page served above, by its loopback address.
messaging_base_address = http://127.0.0.1:$page_port
# An unattended run answers the page from these: the administrator (this demo) accepts the
# licence, takes the theme pack, declines the partner's offer and joins the product
# improvement program (so that the tracked actions are sent).
unattended_accept_eula = true
unattended_components = ThemePack1
unattended_consent = true
# A question on the way is answered yes (a reload of a file that fails its check).
prompt_answers = yes
$runner_setting
EOF

log="$run/tmp/Velm_StubInstaller_$(date +%Y%m%d).log"
log_lines_before=$( [ -f "$log" ] && wc -l < "$log" || echo 0)
echo "Running the installer (front end: $front_end) against the demo server on 127.0.0.1:$http_port ..."
if [ $windows_setup = yes ]; then
  echo "Offer velmtools: a Windows set-up in three steps through $wine (prefix $wine_prefix;"
  echo "its first start takes several seconds)."
fi
if [ "$front_end" = gtk ]; then
  echo "In its window: accept the licence, choose the options you like, click Install, then Finish."
fi
set +e
if [ $windows_setup = yes ]; then
  TMPDIR="$run/tmp" VELM_SETTINGS="$run/velm.conf" "$run/VelmInstaller" -GMID=velmtools
else
  TMPDIR="$run/tmp" VELM_SETTINGS="$run/velm.conf" "$run/VelmInstaller"
fi
code=$?
set -e
stop_nginx
trap - EXIT
if [ $windows_setup = yes ]; then stop_wine "$wine"; fi

this_run=$(tail -n +"$((log_lines_before + 1))" "$log" 2>/dev/null || true)
echo
echo "== What happened"
case $code in
  0) meaning="success" ;;
  203) meaning="the local page was kept (the start ended early)" ;;
  205) meaning="cancelled" ;;
  211) meaning="ended at the verification stage" ;;
  207) meaning="not enough disk space" ;;
  208) meaning="network error" ;;
  214) meaning="another installation with this GM id is running" ;;
  220) meaning="the licence was not accepted" ;;
  255) meaning="an installer's own code outside 0-255: see the log's last \"Exit code\" line" ;;
  *) meaning="see README.md, \"Running the installer\"" ;;
esac
echo "Exit code: $code ($meaning)"
echo "Log: $log"
echo "Working folder: $working/$offer_gm"
if [ "$page_status" = none ]; then
  echo "Online page: none (demo/page/ is not in this checkout)"
else
  echo "Online page: $page_address (answered $page_status over https)"
  if [ "$front_end" = gtk ]; then
    echo "  (the window loaded it from http://127.0.0.1:$page_port, the same files on loopback)"
  fi
fi
if grep -q "StartInstallation: not available in this build" <<<"$this_run"; then
  echo "Installed: nothing. The installation step is not in this build yet: the run downloaded"
  echo "  and verified the offer's files and ended there. Verified files:"
  for gm in velmdemo velmthemes; do
    find "$working/$gm/Files" -type f -printf '    %10s  %p\n' 2>/dev/null || true
  done
elif [ $windows_setup = yes ]; then
  # The set-up installs into the folder it is given, else into its default in the prefix.
  installed=no
  for product in "$tools_product" \
    "$wine_prefix"/drive_c/users/*/AppData/Local/Programs/"Velm Demo Tools"; do
    if [ -d "$product" ]; then echo "Installed: $product"; installed=yes; fi
  done
  [ $installed = yes ] || echo "Installed: nothing (see the log)"
  runtime="$wine_prefix/drive_c/ProgramData/Velm/Demo Tools Runtime"
  if [ -d "$runtime" ]; then echo "Its prerequisites: $runtime"; fi
else
  installed=no
  for product in "${products[@]}"; do
    if [ -d "$product" ]; then echo "Installed: $product"; installed=yes; fi
  done
  [ $installed = yes ] || echo "Installed: nothing (see the log)"
fi
echo "Key log lines:"
grep -E "Run file|Hash check (Ok|failed)|TrackAction (Verification|Cancel)|StartInstallation|Installation of|Install file=>|GM install|Exit code|Application Exiting" \
  <<<"$this_run" | cut -d' ' -f2- | sed 's/^/    /' | tail -n 24 || true
echo "Tracked actions received by the demo server ($run/tracking.log):"
grep -o 'action=[^& ]*' "$run/tracking.log" | cut -d= -f2 | grep . | paste -sd' ' |
  fold -s -w 92 | sed 's/^/    /' || true
echo
echo "Run again:  $again   (a second run resumes: files already verified are not fetched"
echo "            again; cancel one mid-download to see it continue where it stopped)"
echo "Remove:     ./scripts/demo.sh --remove"
echo "Support:    build/tools/velm-diag bundle --gmid $offer_gm --out velm-support.tar.gz"
echo "            (with VELM_SETTINGS=$run/velm.conf TMPDIR=$run/tmp)"
exit "$code"
