#!/usr/bin/env bash
# velm-diag install-msi against the package fixtures: its output, exit codes, and a failing
# package's log read back by analyse-msi-log. Everything lands in a scratch home folder.
set -euo pipefail
diag=$1 fixtures=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_STATE_HOME=$work/home/state
export XDG_CONFIG_HOME=$work/home/config XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
printf 'registry_root = %s\n' "$work/registry" > "$work/velm.conf"
export VELM_SETTINGS=$work/velm.conf

"$diag" install-msi --help >/dev/null || fail "install-msi --help"

out=$("$diag" install-msi "$fixtures/embedded.msi" 2>/dev/null) || fail "embedded.msi refused"
[ "$(echo "$out" | head -1)" = "result 0" ] || fail "embedded.msi: $out"
log=$(echo "$out" | sed -n 's/^log //p')
[ -f "$log" ] && [[ "$(basename "$log")" == MSI*.LOG ]] || fail "no MSI*.LOG: $out"
[ -f "$XDG_DATA_HOME/Programs/Velm Embedded/bin/tool.dat" ] || fail "embedded.msi installed nothing"

# A folder with a blank, quoted for the installer by the tool; the second file's place is taken.
blocked="$work/Velm Failing"
mkdir -p "$blocked/second.dat/inside"
if out=$("$diag" install-msi "$fixtures/failing.msi" "INSTALLDIR=$blocked" 2>/dev/null); then
  fail "failing.msi succeeded"
fi
[ "$(echo "$out" | head -1)" = "result 1603" ] || fail "failing.msi: $out"
[ ! -e "$blocked/first.txt" ] || fail "failing.msi left its first file"
hints=$("$diag" analyse-msi-log "$(echo "$out" | sed -n 's/^log //p')")
echo "$hints" | grep -qF "$blocked/second.dat" || fail "no hint names the blocked file: $hints"

for case in "missing.msi|result 1619 ERROR_INSTALL_PACKAGE_OPEN_FAILED" \
            "broken/truncated.msi|result 1620 ERROR_INSTALL_PACKAGE_INVALID" \
            "embedded.msi NOT_A_SETTING|result 1639 ERROR_INVALID_COMMAND_LINE"; do
  read -r -a words <<< "${case%%|*}"
  if out=$("$diag" install-msi "$fixtures/${words[0]}" "${words[@]:1}" 2>/dev/null); then
    fail "${case%%|*} succeeded"
  fi
  [ "$(echo "$out" | head -1)" = "${case#*|}" ] || fail "${case%%|*}: $out"
done
echo "install-msi tool test passed"
