#!/usr/bin/env bash
# The signing and digest commands of the tools, end to end: what the vendor publishes is what
# the installer's own checks accept.
set -euo pipefail
offer=$1 source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset VELM_SETTINGS

for c in keygen sign-config verify-config sign-url; do
  "$offer" "$c" --help >/dev/null || fail "$c --help"
done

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

echo "integrity tools: passed"
