#!/usr/bin/env bash
# Builds the demo offer in OUT_DIR: a demo code-signing chain (made new on every build, never
# kept in the repository), the demo's packages built with wixl from the .wxs sources beside this
# script and signed with osslsigncode, and the server tree of the three demo offers written by
# the vendor's tool. Run by the build.
#
# Usage: make_demo_offer.sh OUT_DIR VELM_OFFER
#
# OUT_DIR/tree       the static server tree (discovery, minimum version and the offers demo,
#                    velmdemo and velmthemes, and velmbroken for the whole-run tests)
# OUT_DIR/roots.pem  the demo root, the one Authenticode root the demo settings trust
# OUT_DIR/packages   the signed packages as published
# The files are made in a scratch folder and moved into OUT_DIR at the end, so OUT_DIR is either
# complete or absent.
set -euo pipefail
out=$1
velm_offer=$2
here=$(cd "$(dirname "$0")" && pwd)
keys=$(cd "$here/../../tools/demo/keys" && pwd)
mkdir -p "$(dirname "$out")"
work=$(mktemp -d "${out%/}.tmp.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir pki src packages

# ---- Demo code-signing chain -----------------------------------------------------------------
cat > pki/ext.cnf <<'CNF'
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[codesign]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "pki/$1.key" 2>/dev/null; }
# issue NAME SUBJECT ISSUER EXTENSIONS
issue() {
  key "$1"
  openssl req -new -key "pki/$1.key" -subj "$2" -out "pki/$1.csr" 2>/dev/null
  openssl x509 -req -in "pki/$1.csr" -CA "pki/$3.pem" -CAkey "pki/$3.key" \
    -set_serial "0x$(openssl rand -hex 8)" -days 825 -sha256 -extfile pki/ext.cnf -extensions "$4" \
    -out "pki/$1.pem" 2>/dev/null
}
key root
openssl req -new -x509 -key pki/root.key -subj "/C=CH/O=Velm AG/CN=Velm Demo Root" -days 3650 \
  -sha256 -config pki/ext.cnf -extensions ca -out pki/root.pem 2>/dev/null
# The installer accepts signers whose issuer is one of the known code-signing authorities.
issue ca "/C=CH/O=Velm AG/CN=DigiCert High Assurance Code Signing CA (Velm demo)" root ca
issue velm "/C=CH/O=Velm AG/CN=Velm AG" ca codesign
issue partner "/C=GB/O=Offerhub Media Ltd/CN=Offerhub Media Ltd" ca codesign
cat pki/velm.pem pki/ca.pem > pki/velm.chain
cat pki/partner.pem pki/ca.pem > pki/partner.chain

# ---- Packages -----------------------------------------------------------------------------------
cd src
printf '#!/bin/sh\necho "Velm Demo Suite 2.0 is installed in $(dirname "$0")"\n' > velm-demo
chmod +x velm-demo
printf 'Velm Demo Suite\n\nA product of the demo offer, installed by the Velm web installer.\n' > readme.txt
# Sample media that does not compress, so that the main package takes a moment to download.
head -c 1500000 /dev/urandom > samples.dat
seq 1 20000 | sed 's/^/disc writer /' > discwriter.dat
seq 1 15000 | sed 's/^/converter /' > converter.dat
seq 1 10000 | sed 's/^/label designer /' > labeldesigner.dat
printf 'background=#101820\nforeground=#f2aa4c\n' > night.theme
printf 'Offerhub Demo Player, the partner offer of the demo.\n' > player.txt
wixl -o VelmDemoSuite.msi "$here/velm_demo_suite.wxs" 2>/dev/null
wixl -o VelmDemoThemePack.msi "$here/velm_theme_pack.wxs" 2>/dev/null
wixl -o OfferhubDemoPlayer.msi "$here/partner_offer.wxs" 2>/dev/null
wixl -o VelmDemoBroken.msi "$here/velm_broken.wxs" 2>/dev/null
cd ..
sign() {
  osslsigncode sign -certs "pki/$1.chain" -key "pki/$1.key" -h sha256 -n "$2" \
    -i "https://www.velm.example/" -in "src/$2" -out "packages/$2" >/dev/null
}
sign velm VelmDemoSuite.msi
sign velm VelmDemoThemePack.msi
sign partner OfferhubDemoPlayer.msi
sign velm VelmDemoBroken.msi

# ---- Server tree ----------------------------------------------------------------------------------
publish() {
  "$velm_offer" publish "$here/$1.xml" --files packages --key "$keys/configuration_private.pem" \
    --out tree --prefix http://download.velm.example --md5list-block 65536 >/dev/null
}
publish velmthemes
publish velmdemo
publish demo
publish velmbroken  # for the whole-run tests only
cp pki/root.pem roots.pem
rm -rf src pki
chmod -R go+rX "$work"  # a server running as another user serves the tree
rm -rf "$out"
mv "$work" "$out"
trap - EXIT
