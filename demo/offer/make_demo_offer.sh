#!/usr/bin/env bash
# Builds the demo offer in OUT_DIR: a demo code-signing chain (made new on every build, never
# kept in the repository), the demo's packages built with wixl from the .wxs sources beside this
# script and signed with osslsigncode, a Windows set-up built with mingw-w64 from
# velm_tools_setup.c and signed the same way, and the server tree of the demo offers written by
# the vendor's tool. Run by the build.
#
# Usage: make_demo_offer.sh OUT_DIR VELM_OFFER
#
# OUT_DIR/tree       the static server tree (discovery, minimum version and the offers demo,
#                    velmdemo and velmthemes, velmtools, the second offer, whose stepwise Windows
#                    set-up needs the Windows-program runner, and velmbroken for the whole-run
#                    tests; velmtools only where the mingw-w64 compiler is installed)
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
# shellcheck source=signing_chain.sh
. "$here/signing_chain.sh"
# The installer accepts signers whose issuer is one of the known code-signing authorities.
make_signing_chain pki "/C=CH/O=Velm AG/CN=Velm Demo Root" \
  "/C=CH/O=Velm AG/CN=DigiCert High Assurance Code Signing CA (Velm demo)" 825
issue_signer pki velm "/C=CH/O=Velm AG/CN=Velm AG"
issue_signer pki partner "/C=GB/O=Offerhub Media Ltd/CN=Offerhub Media Ltd"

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
# The second offer's stepwise Windows set-up, with the version resource a vendor's set-up
# carries (the installer refuses set-ups of version 1.13 and below).
tools=no
if command -v x86_64-w64-mingw32-gcc-posix >/dev/null && command -v x86_64-w64-mingw32-windres >/dev/null; then
  cat > tools_version.rc <<'RC'
1 VERSIONINFO
FILEVERSION 2,1,0,0
PRODUCTVERSION 2,1,0,0
FILEFLAGSMASK 0x3fL
FILEOS 0x40004L
FILETYPE 0x1L
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "CompanyName", "Velm AG"
      VALUE "FileDescription", "Velm Demo Tools Setup"
      VALUE "FileVersion", "2.1.0.0"
      VALUE "ProductName", "Velm Demo Tools"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
RC
  x86_64-w64-mingw32-windres tools_version.rc -O coff -o tools_version.o
  x86_64-w64-mingw32-gcc-posix -municode -Os -s -o VelmDemoToolsSetup.exe \
    "$here/velm_tools_setup.c" tools_version.o
  tools=yes
else
  echo "make_demo_offer.sh: no x86_64-w64-mingw32-gcc-posix: the offer velmtools is left out" >&2
fi
cd ..
sign() {
  osslsigncode sign -certs "pki/$1.chain" -key "pki/$1.key" -h sha256 -n "$2" \
    -i "https://www.velm.example/" -in "src/$2" -out "packages/$2" >/dev/null
}
sign velm VelmDemoSuite.msi
sign velm VelmDemoThemePack.msi
sign partner OfferhubDemoPlayer.msi
sign velm VelmDemoBroken.msi
if [ $tools = yes ]; then sign velm VelmDemoToolsSetup.exe; fi

# ---- Server tree ----------------------------------------------------------------------------------
publish() {
  "$velm_offer" publish "$here/$1.xml" --files packages --key "$keys/configuration_private.pem" \
    --out tree --prefix http://download.velm.example --md5list-block 65536 >/dev/null
}
publish velmthemes
publish velmdemo
publish demo
publish velmbroken  # for the whole-run tests only
if [ $tools = yes ]; then publish velmtools; fi
cp pki/root.pem roots.pem
rm -rf src pki
chmod -R go+rX "$work"  # a server running as another user serves the tree
rm -rf "$out"
mv "$work" "$out"
trap - EXIT
