#!/usr/bin/env bash
# The signing and digest commands of the tools, end to end: what the vendor publishes is what
# the installer's own checks accept.
set -euo pipefail
offer=$1 diag=$2 source_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset VELM_SETTINGS

for c in keygen sign-config verify-config sign-url md5 md5list; do
  "$offer" "$c" --help >/dev/null || fail "$c --help"
done
"$diag" md5 --help >/dev/null || fail "diag md5 --help"

# keygen: four PEM files, private ones for the owner only, and two settings lines.
"$offer" keygen --out "$work/keys" >"$work/settings.conf" || fail "keygen"
grep -Eq '^configuration_public_key = 010001:[0-9a-f]{256}$' "$work/settings.conf" || fail "keygen output"
grep -Eq '^address_public_key = 010001:[0-9a-f]{256}$' "$work/settings.conf" || fail "keygen output"
[ "$(stat -c %a "$work/keys/configuration_private.pem")" = 600 ] || fail "private key readable by others"
if "$offer" keygen --out "$work/keys" >/dev/null 2>&1; then fail "keygen overwrote keys"; fi

# A configuration signed with the new key verifies with its public key, given as PEM or as the
# deployment setting, and not with the built-in demo key.
mkdir "$work/c"
printf '<?xml version="1.0"?>\r\n<configuration/>\r\n' >"$work/c/VelmInstaller2.xml"
"$offer" sign-config "$work/c/VelmInstaller2.xml" --key "$work/keys/configuration_private.pem" >/dev/null
[ "$(stat -c %s "$work/c/VelmInstaller2.hash")" = 256 ] || fail "hash file is not 256 bytes"
verify() { "$offer" verify-config "$work/c/VelmInstaller2.xml" "$@" 2>/dev/null || true; }
[ "$(verify "$work/c/VelmInstaller2.hash" --pubkey "$work/keys/configuration_public.pem")" = ok ] || fail "verify with PEM"
[ "$(VELM_SETTINGS="$work/settings.conf" verify "$work/c/VelmInstaller2.hash")" = ok ] || fail "verify with settings"
[ "$(verify "$work/c/VelmInstaller2.hash")" = FileFailedHashAlgorithm12 ] || fail "demo key accepted a foreign signature"
"$offer" verify-config "$work/c/VelmInstaller2.xml" "$work/c/VelmInstaller2.hash" >/dev/null 2>&1 && fail "exit code of a failed check"

# The demo private key matches the built-in default key.
"$offer" sign-config "$work/c/VelmInstaller2.xml" --key "$source_dir/tools/demo/keys/configuration_private.pem" --out "$work/c/demo.hash" >/dev/null
[ "$(verify "$work/c/demo.hash")" = ok ] || fail "demo key does not match the built-in setting"

# Hash files the installer refuses, and a private key where a public one belongs.
{ cat "$work/c/VelmInstaller2.hash"; echo; } >"$work/c/257.hash"
[ "$(verify "$work/c/257.hash")" = FileFailedHashWrongSize ] || fail "257-byte hash file"
if "$offer" verify-config "$work/c/VelmInstaller2.xml" "$work/c/VelmInstaller2.hash" \
    --pubkey "$work/keys/configuration_private.pem" >/dev/null 2>&1; then
  fail "a private key was read as the public key"
fi

# Refused inputs write nothing.
head -c 100001 /dev/zero >"$work/big.xml"
if "$offer" sign-config "$work/big.xml" --key "$work/keys/configuration_private.pem" 2>/dev/null; then fail "signed 100001 bytes"; fi
: >"$work/empty.xml"
if "$offer" sign-config "$work/empty.xml" --key "$work/keys/configuration_private.pem" 2>/dev/null; then fail "signed an empty file"; fi
[ ! -e "$work/VelmInstaller2.hash" ] || fail "a refused signing wrote a hash file"

# An address signature is 256 hexadecimal digits and differs per key.
sig=$("$offer" sign-url "http://partner.example.com/setup.exe" --key "$work/keys/address_private.pem")
[[ "$sig" =~ ^[0-9a-f]{256}$ ]] || fail "sign-url output"
[ "$sig" != "$("$offer" sign-url "http://partner.example.com/setup.exe" --key "$work/keys/configuration_private.pem")" ] || fail "sign-url ignores its key"

# md5: a 32-byte digest file under the installer's name, which the installer's checker accepts.
mkdir "$work/f"
head -c 2200000 /dev/urandom >"$work/f/setup.exe"
"$offer" md5 "$work/f/setup.exe" >/dev/null
[ "$(stat -c %s "$work/f/setup.md5")" = 32 ] || fail "digest file is not 32 bytes"
[ "$(cat "$work/f/setup.md5")" = "$(md5sum "$work/f/setup.exe" | cut -c1-32)" ] || fail "md5 digest"
[ "$("$offer" md5 "$work/f/setup.exe" --print)" = "$(cat "$work/f/setup.md5")" ] || fail "md5 --print"
out=$("$diag" md5 "$work/f/setup.exe" --md5-file "$work/f/setup.md5") || fail "diag md5 with the published digest"
[ "$out" = "progress 1048576
progress 2097152
digest $(cat "$work/f/setup.md5")
expected $(cat "$work/f/setup.md5")
match yes" ] || fail "diag md5 output: $out"
upper=$(tr a-f A-F <"$work/f/setup.md5")
if "$diag" md5 "$work/f/setup.exe" --expected "$upper" | grep -q "match yes"; then fail "upper-case digest matched"; fi
if "$offer" md5 "$work/f/setup.md5" 2>/dev/null; then fail "md5 replaced a digest file by its own digest"; fi

# md5list: the block size, then one digest per block, under the name the installer derives.
"$offer" md5list "$work/f/setup.exe" --block-size 1048576 >/dev/null
list="$work/f/setup.md5list"
[ "$(head -1 "$list" | tr -d '\r')" = 1048576 ] || fail "md5list block size line"
[ "$(wc -l <"$list")" = 4 ] || fail "md5list block count"
[ "$(sed -n 4p "$list" | tr -d '\r')" = "$(tail -c +2097153 "$work/f/setup.exe" | md5sum | cut -c1-32)" ] || fail "md5list last block"
for bad in 1000 5000 100003840 x; do
  if "$offer" md5list "$work/f/setup.exe" --block-size "$bad" --print >/dev/null 2>&1; then fail "block size $bad accepted"; fi
done

echo "integrity tools: passed"
