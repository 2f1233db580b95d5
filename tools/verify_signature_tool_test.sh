#!/usr/bin/env bash
# velm-diag verify-signature against the signed fixtures: its output format and exit codes.
set -euo pipefail
diag=$1 fixtures=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
unset VELM_SETTINGS
roots=(--roots "$fixtures/roots.pem")

"$diag" verify-signature --help >/dev/null || fail "verify-signature --help"

out=$("$diag" verify-signature "$fixtures/pe_nested_velm.exe" "${roots[@]}") || fail "signed file refused"
expected='kind=0
error=
signer subject="Velm AG" issuer="DigiCert High Assurance Code Signing CA-1 (test)"
signer subject="Velm AG" issuer="DigiCert High Assurance Code Signing CA-1 (test)"'
[ "$out" = "$expected" ] || fail "unexpected output: $out"

if out=$("$diag" verify-signature "$fixtures/msi_unsigned.msi" "${roots[@]}"); then
  fail "unsigned package accepted"
fi
[ "$out" = $'kind=2\nerror=0x800b0100' ] || fail "unsigned package output: $out"

# A partner's file passes only when partners are allowed.
if "$diag" verify-signature "$fixtures/pe_partner.exe" "${roots[@]}" >/dev/null; then
  fail "partner accepted without the flag"
fi
out=$("$diag" verify-signature "$fixtures/pe_partner.exe" "${roots[@]}" --allow-offer-partners) ||
  fail "partner refused with the flag"
[ "$(head -1 <<<"$out")" = "kind=0" ] || fail "partner output: $out"

# Without --roots the deployment settings give no trusted root.
out=$("$diag" verify-signature "$fixtures/pe_velm.exe" || true)
[ "$(head -1 <<<"$out")" = "kind=2" ] || fail "trusted without configured roots: $out"

if "$diag" verify-signature 2>/dev/null; then fail "missing FILE accepted"; fi
echo "verify-signature tool: 1 passed, 0 failed"
