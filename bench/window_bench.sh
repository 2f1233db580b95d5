#!/bin/sh
# The window's start: the installer's page host against a bare WebKitGTK window, both showing the
# local page written by the program, in alternating runs under one Xvfb display.
#   bench/window_bench.sh [BUILD_DIR] [RUNS]
set -eu
build=${1:-build}
runs=${2:-7}
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
"$build/src/ui/velm_write_local_page" "$pages/htmliam" >/dev/null
out=$(mktemp)
i=0
while [ "$i" -lt "$runs" ]; do
  for variant in velm bare; do
    xvfb-run -a -s "-screen 0 1280x1024x24" \
      "$build/bench/velm_window_bench" "$variant" "$pages/htmliam" 2>/dev/null >>"$out"
  done
  i=$((i + 1))
done
python3 - "$out" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) != 3:
        continue
    values = dict(p.split("=") for p in parts[1:])
    rows.setdefault(parts[0], []).append((float(values["first_ms"]), int(values["rss_kb"])))
for variant in ("velm", "bare"):
    got = rows.get(variant, [])
    if not got:
        print(variant, "no result")
        continue
    ms = [g[0] for g in got]
    kb = [g[1] for g in got]
    print("%-5s runs=%d first_ms median=%.0f min=%.0f max=%.0f  rss_MB median=%.1f min=%.1f max=%.1f"
          % (variant, len(got), statistics.median(ms), min(ms), max(ms),
             statistics.median(kb) / 1024, min(kb) / 1024, max(kb) / 1024))
if rows.get("velm") and rows.get("bare"):
    ratio = statistics.median(g[1] for g in rows["velm"]) / statistics.median(
        g[1] for g in rows["bare"])
    print("rss ratio velm/bare = %.2f" % ratio)
PY
rm -f "$out"
