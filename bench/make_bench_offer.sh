#!/usr/bin/env bash
# Builds the offer of the whole-run benchmark in OUT_DIR, when the benchmark starts: a
# code-signing chain made for this run, FILES packages built with wixl, each holding one file of
# pseudo-random bytes (TOTAL_BYTES / FILES each, so that no compression shortcuts the work), signed
# with osslsigncode, and the server tree of the offer "bench" written by the vendor's tool.
#
# Usage: make_bench_offer.sh OUT_DIR VELM_OFFER KEY_PEM TOTAL_BYTES FILES
#
# OUT_DIR/tree       the static server tree
# OUT_DIR/roots.pem  the root the benchmark's settings trust
# OUT_DIR/packages   the signed packages as published (the baseline's digests come from the tree)
set -euo pipefail
out=$1
velm_offer=$2
key_pem=$3
total=$4
files=$5
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
mkdir -p pki src packages

# shellcheck source=../demo/offer/signing_chain.sh
. "$here/../demo/offer/signing_chain.sh"
# The installer accepts signers whose issuer is one of the known code-signing authorities.
make_signing_chain pki "/C=CH/O=Velm AG/CN=Velm Bench Root" \
  "/C=CH/O=Velm AG/CN=DigiCert High Assurance Code Signing CA (Velm bench)" 30
issue_signer pki velm "/C=CH/O=Velm AG/CN=Velm AG"

entries=""
for i in $(seq 1 "$files"); do
  guid=$(printf '5A1B2C3D-4E5F-4061-8273-9485A6B7%04X' "$i")
  head -c $((total / files)) /dev/urandom > src/data$i.bin
  cat > src/part$i.wxs <<WXS
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{5A1B2C3D-4E5F-4061-8273-9485A6B8$(printf '%04X' "$i")}" Name="Velm Bench Part $i"
           Language="1033" Version="1.0.0" Manufacturer="Velm AG" UpgradeCode="$guid">
    <Package InstallerVersion="200" Compressed="yes"/>
    <Media Id="1" Cabinet="part$i.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="Velm Bench Part $i">
          <Component Id="Data" Guid="5A1B2C3D-4E5F-4061-8273-9485A6B9$(printf '%04X' "$i")">
            <File Id="data.bin" Name="data$i.bin" Source="data$i.bin"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Data"/></Feature>
  </Product>
</Wix>
WXS
  (cd src && wixl -o "BenchPart$i.msi" "part$i.wxs" 2>/dev/null)
  rm src/data$i.bin
  osslsigncode sign -certs pki/velm.chain -key pki/velm.key -h sha256 -n "BenchPart$i.msi" \
    -i "https://www.velm.example/" -in "src/BenchPart$i.msi" -out "packages/BenchPart$i.msi" \
    >/dev/null
  rm "src/BenchPart$i.msi"
  entries+="<file><name>BenchPart$i.msi</name><execute>true</execute><successCodes>0</successCodes></file>"
done
printf 'Licence of the benchmark offer.\n' > packages/Eula_Velm_en-US.htm
cat > bench.xml <<XML
<?xml version="1.0" encoding="utf-8"?>
<configuration><version>1.13</version><statedGmId>bench</statedGmId><silence>1</silence>
<productName>Velm Bench</productName>
<file><name>Eula_Velm_en-US.htm</name><eula>true</eula></file>$entries</configuration>
XML
"$velm_offer" publish bench.xml --files packages --key "$key_pem" --out tree \
  --prefix http://download.velm.example --md5list-block 1048576 >/dev/null
cp pki/root.pem roots.pem
rm -rf src pki
