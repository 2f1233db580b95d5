#!/usr/bin/env bash
# velm-offer lint end to end: the model it prints for a real configuration under the options a
# vendor or support gives, and the failures of broken ones.
set -euo pipefail
offer=$1 source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset VELM_SETTINGS
keys=$source_dir/tools/demo/keys

"$offer" lint --help >/dev/null || fail "lint --help"

# Prints one field of the JSON on standard input: a dotted path such as files.0.name.
field() {
  python3 -c '
import json, sys
value = json.load(sys.stdin)
for part in sys.argv[1].split("."):
    value = value[int(part)] if isinstance(value, list) else value[part]
print(json.dumps(value) if isinstance(value, (bool, list, dict)) else value)' "$1"
}

signature=$("$offer" sign-url "http://dl.example.invalid/tool.exe" --key "$keys/address_private.pem")
cat >"$work/c.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<configuration>
  <version>1.13</version>
  <statedGmId>Demo</statedGmId>
  <productName>Demo "Suite"</productName>
  <choice>c1</choice>
  <cases>k1 k2 k3</cases>
  <download-versions>1 2</download-versions>
  <file case="k2"><name>k2.exe</name><size>100</size></file>
  <file minOsVersion="W7SP1"><name>w7.exe</name><size>50</size><order>1</order></file>
  <file language="DEU"><name>de.txt</name><size>10</size></file>
  <file productInstalled="velmpctuner"><name>tuner.exe</name></file>
  <file regValuePresent="HKCU\Software\Demo\Flag" countryCode="49"><name>flag.exe</name></file>
  <file>
    <name>tool.exe</name>
    <externalUrl>http://dl.example.invalid/tool.exe</externalUrl>
    <externalUrlHash>$signature</externalUrlHash>
    <showTextColor1>300,-5,10</showTextColor1>
  </file>
</configuration>
XML

# The machine the vendor's own defaults describe: Windows 10, no language, nothing installed.
"$offer" lint "$work/c.xml" --choice c1 --case k2 >"$work/out.json" 2>"$work/log.txt" || fail "lint of a good file"
[ "$(field parsed <"$work/out.json")" = true ] || fail "parsed"
[ "$(field productName <"$work/out.json")" = 'Demo "Suite"' ] || fail "escaped product name"
[ "$(field caseName <"$work/out.json")" = k2 ] || fail "preset case kept"
[ "$(field downloadVersion <"$work/out.json")" = 2 ] || fail "last download version"
[ "$(field files.0.name <"$work/out.json")" = k2.exe ] || fail "case file first"
[ "$(field files.2.name <"$work/out.json")" = w7.exe ] || fail "order puts w7 last: $(cat "$work/out.json")"
[ "$(field files.1.externalUrl <"$work/out.json")" = http://dl.example.invalid/tool.exe ] || fail "signed address kept"
[ "$(field files.1.showTextColor1 <"$work/out.json")" = 655615 ] || fail "colour as integer"
[ "$(field files.1.download <"$work/out.json")" = true ] || fail "boolean"
[ "$(field totalDownloadSize <"$work/out.json")" = 150 ] || fail "computed total"
grep -q "Calculated maximum download size" "$work/log.txt" || fail "log lines on standard error"

# What a given customer machine would get.
"$offer" lint "$work/c.xml" --choice c1 --case k1 --language de-DE --os 6.1 --country 49 \
    --reg-value 'HKCU\Software\Demo\Flag' --product VelmPcTuner >"$work/out.json" 2>/dev/null
names=$(python3 -c 'import json,sys; print(" ".join(f["name"] for f in json.load(sys.stdin)["files"]))' <"$work/out.json")
[ "$names" = "de.txt tuner.exe flag.exe tool.exe" ] || fail "machine conditions: $names"

# The time-based case pick: (t / 900) XOR tick, modulo the number of cases.
pick() { "$offer" lint "$work/c.xml" --time "$1" --tick "$2" 2>/dev/null | field caseName; }
[ "$(pick 900000 0)" = k2 ] || fail "pick 1000 % 3"
[ "$(pick 900000 1)" = k3 ] || fail "pick 1001 % 3"

# An address signed with another key is dropped, the entry stays.
"$offer" keygen --out "$work/keys" >/dev/null
"$offer" lint "$work/c.xml" --choice c1 --case k2 --url-pubkey "$work/keys/address_public.pem" >"$work/out.json" 2>/dev/null
[ "$(field files.1.externalUrl <"$work/out.json")" = "" ] || fail "foreign signature accepted"
[ "$(field files.1.name <"$work/out.json")" = tool.exe ] || fail "entry of a dropped address kept"

# Broken files: exit 1, parsed false, the logged message, no entries.
expect_failure() {
  local message=$1 file=$2
  if "$offer" lint "$file" >"$work/out.json" 2>/dev/null; then fail "lint accepted $file"; fi
  [ "$(field parsed <"$work/out.json")" = false ] || fail "parsed of $file"
  [ "$(field error <"$work/out.json")" = "$message" ] || fail "error of $file: $(field error <"$work/out.json")"
  [ "$(field files <"$work/out.json")" = "[]" ] || fail "entries of $file"
}
printf '<c><file><name>a</name></file><x/></c>' >"$work/self-closing.xml"
expect_failure "Xml structure Error" "$work/self-closing.xml"
printf '<c><version>1.14</version></c>' >"$work/newer.xml"
expect_failure "Not supported version of XML configuration" "$work/newer.xml"
[ "$(field versionSupported <"$work/out.json")" = false ] || fail "versionSupported"
printf '<c><file><name>..\\..\\evil.dll</name></file></c>' >"$work/unsafe.xml"
expect_failure "Unsafe file name in XML configuration" "$work/unsafe.xml"
head -c 3000 /dev/urandom >"$work/binary.xml"
expect_failure "Xml structure Error" "$work/binary.xml"

# Wrong usage: exit 2, nothing on standard output.
for bad in "--os 6" "--case a_b" "--language xx-XX" "--product nosuch" "--reg-value HKXX\\a\\b" \
    "--tick -1"; do
  set +e
  # shellcheck disable=SC2086
  "$offer" lint "$work/c.xml" $bad >"$work/out.json" 2>/dev/null
  code=$?
  set -e
  [ "$code" = 2 ] || fail "lint $bad exited $code"
  [ ! -s "$work/out.json" ] || fail "lint $bad printed a model"
done
echo "lint tool: passed"
