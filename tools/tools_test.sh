#!/usr/bin/env bash
# The tools' command-line contract: help, stamping a GM id and reading it back.
set -euo pipefail
offer=$1 diag=$2 installer=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$offer" --help >/dev/null || fail "velm-offer --help"
"$diag" --help >/dev/null || fail "velm-diag --help"
"$offer" stamp-gmid --help >/dev/null || fail "stamp-gmid --help"

# The installer itself carries no GM id, although its code knows the markers.
[ "$("$diag" gmid "$installer")" = "" ] || fail "unstamped installer reports a GM id"

# A GM id is read only from a file below 30000000 bytes: a debug build may be larger, so the
# vendor stamps a stripped copy, as it ships. A file too large to be read back is refused.
if [ "$(stat -c %s "$installer")" -ge 30000000 ]; then
  if "$offer" stamp-gmid "$installer" "big" --out "$work/big" 2>/dev/null; then
    fail "stamp-gmid accepted an installer too large to read its GM id"
  fi
fi
strip -o "$work/installer" "$installer"
installer=$work/installer
if [ "$(stat -c %s "$installer")" -ge 30000000 ]; then
  # A sanitizer build stays too large even stripped; the release build runs the round trips.
  echo "SKIP: the stripped installer of this build is 30000000 bytes or more"
  exit 77
fi

"$offer" stamp-gmid "$installer" "Demo-Offer_1" --out "$work/a" >/dev/null
[ "$("$diag" gmid "$work/a")" = "Demo-Offer_1" ] || fail "stamped GM id not read back"
[ -x "$work/a" ] || fail "stamped installer lost its execute bit"

# Stamping again replaces the GM id instead of piling up blocks.
"$offer" stamp-gmid "$work/a" "second" --out "$work/b" >/dev/null
[ "$("$diag" gmid "$work/b")" = "second" ] || fail "restamped GM id not read back"
[ $(( $(stat -c %s "$work/b") - $(stat -c %s "$installer") )) -lt 100 ] || fail "blocks piled up"

# GM ids the installer would refuse are refused by the tool too.
for bad in "../x" 'a\b' "a/b" "1234567890123456789012345678901"; do
  if "$offer" stamp-gmid "$installer" "$bad" --out "$work/c" 2>/dev/null; then
    fail "stamp-gmid accepted $bad"
  fi
done
[ ! -e "$work/c" ] || fail "a refused stamp wrote a file"

if "$diag" gmid "$work/missing" 2>/dev/null; then fail "gmid on a missing file succeeded"; fi

# The interface language as the installer would choose it.
"$diag" language --help >/dev/null || fail "language --help"
lang() { "$diag" language "$@" | grep -E '^(culture|code|switch|string [0-9]+):' | tr '\n' '|'; }
[ "$(lang --langid 0407 --string 192)" = "switch: succeeded|culture: de-DE|code: DEU|string 192: Installieren nach:|" ] \
  || fail "German: $(lang --langid 0407 --string 192)"
[ "$(lang --langid 080A --string 146)" = "switch: failed|culture: es-ES|code: ESN|string 146: Cancelar|" ] \
  || fail "Spanish (Mexico): $(lang --langid 080A --string 146)"
[ "$(lang --langid 0407 --test-language 1041 | cut -d'|' -f2,3)" = "culture: ja-JP|code: JPN" ] \
  || fail "test language 1041"
[ "$(LANGUAGE= LC_ALL= LC_MESSAGES= LANG=de_AT.UTF-8 "$diag" language | grep '^culture:')" = "culture: de-DE" ] \
  || fail "de_AT from the environment"
if "$diag" language --string 99999 2>/dev/null; then fail "an unknown string id succeeded"; fi
if "$diag" language --langid xyz 2>/dev/null; then fail "a bad --langid succeeded"; fi

# analyse-msi-log: hints, "---", the lines behind them, "---", the tracked actions.
data=$(dirname "$0")/diag/testdata
"$diag" analyse-msi-log --help >/dev/null || fail "analyse-msi-log --help"
out=$("$diag" analyse-msi-log "$data/failing_install_utf16.log" --env USERNAME=anna)
[ "$(grep -c '^---$' <<<"$out")" = 2 ] || fail "analyse-msi-log sections"
grep -q '^- Velm ControlCenter is running' <<<"$out" || fail "analyse-msi-log hint from a UTF-16 log"
grep -q '^- .* C:\\Program Files\\Velm\\Velm Photo Suite\\codecs\\hevc.dll ' <<<"$out" \
  || fail "analyse-msi-log hint from a string resource"
grep -qx 'Property(S): TempFolder contains space' <<<"$out" || fail "analyse-msi-log reported line"
[ "$(tail -1 <<<"$out")" = CheckingMsiErrorsFinished ] || fail "analyse-msi-log tracked actions"
out=$("$diag" analyse-msi-log "$data/cost_finalize_de_utf8.log" --language deu)
grep -q '^- Der Ordner Q:\\Programme\\Velm\\ kann' <<<"$out" || fail "analyse-msi-log German hint"
out=$("$diag" analyse-msi-log "$data/cost_finalize_de_utf8.log" --messages)
[ "$(head -2 <<<"$out")" = $'---\n---' ] || fail "analyse-msi-log message mode shows hints"
grep -q '^msimsg: MSI:CMSG Note: 1: 1327' <<<"$out" || fail "analyse-msi-log message mode lines"
if "$diag" analyse-msi-log "$work/missing.log" 2>/dev/null; then fail "analyse-msi-log on a missing file"; fi
if "$offer" no-such-command 2>/dev/null; then fail "unknown command succeeded"; fi
echo "tools: 1 passed, 0 failed"
