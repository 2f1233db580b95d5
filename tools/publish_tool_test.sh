#!/usr/bin/env bash
# velm-offer publish end to end: the tree it writes, two offers in one tree, and a refused offer
# that leaves the tree as it was.
set -euo pipefail
offer=$1 source_dir=$2
keys="$source_dir/tools/demo/keys"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset VELM_SETTINGS
cd "$work"

"$offer" publish --help >/dev/null || fail "publish --help"
mkdir files
head -c 70000 /dev/urandom >files/setup.exe
printf 'licence' >files/eula.txt
printf '\177ELF-newer-installer' >VelmInstallation
cat >a.xml <<'XML'
<?xml version="1.0"?>
<configuration>
  <version>1.13</version>
  <file>
    <name>setup.exe</name>
    <md5></md5>
  </file>
</configuration>
XML
sed -e 's/setup.exe/eula.txt/' -e 's/<md5><\/md5>/<size>1<\/size>/' a.xml >b.xml

"$offer" publish a.xml --files files --key "$keys/configuration_private.pem" --out tree \
  --gmid gm-a --prefix http://dl.velm.example --min-version 1.14 --installer VelmInstallation \
  >written.txt 2>/dev/null || fail "publish a"
for f in update10.php stubinfo/stubinstaller_paid/MinVersion.txt \
  stubinfo/stubinstaller_paid/VelmInstaller.exe stubinfo/stubinstaller_paid/VelmInstaller.md5 \
  stubinfo/stubinstaller_paid/VelmInstaller.sig stubinfo/gm-a/VelmInstaller2.xml \
  stubinfo/gm-a/VelmInstaller2.hash stubinfo/gm-a/files/setup.exe stubinfo/gm-a/files/setup.md5; do
  [ -f "tree/$f" ] || fail "missing $f"
  grep -qx "$f" written.txt || fail "$f not printed"
done
[ "$(cat tree/update10.php)" = http://dl.velm.example ] || fail "discovery answer"
[ "$(head -c 32 tree/stubinfo/gm-a/files/setup.md5)" = "$(md5sum files/setup.exe | cut -c1-32)" ] || fail "digest file"
grep -q '<size>70000</size>' tree/stubinfo/gm-a/VelmInstaller2.xml || fail "size not filled"
grep -q '<statedGmId>gm-a</statedGmId>' tree/stubinfo/gm-a/VelmInstaller2.xml || fail "GM id not stated"
[ "$(stat -c %s tree/stubinfo/stubinstaller_paid/VelmInstaller.sig)" = 256 ] || fail "installer signature"
[ "$("$offer" verify-config tree/stubinfo/gm-a/VelmInstaller2.xml tree/stubinfo/gm-a/VelmInstaller2.hash 2>/dev/null)" = ok ] \
  || fail "configuration signature"

# A second offer joins the tree; the first stays, and so do the discovery answer and version.
"$offer" publish b.xml --files files --key "$keys/configuration_private.pem" --out tree --gmid gm-b \
  >/dev/null 2>&1 || fail "publish b"
grep -q '<size>7</size>' tree/stubinfo/gm-b/VelmInstaller2.xml || fail "size replaced"
[ -f tree/stubinfo/gm-a/files/setup.exe ] || fail "first offer lost"
[ "$(cat tree/stubinfo/stubinstaller_paid/MinVersion.txt)" = 1.14 ] || fail "minimum version lost"
[ -f tree/stubinfo/stubinstaller_paid/VelmInstaller.sig ] || fail "installer lost"

# A refused offer (its file is missing) changes nothing and leaves nothing behind.
(cd tree && find . -type f -exec md5sum {} + | sort) >before.txt
rm files/eula.txt
if "$offer" publish b.xml --files files --key "$keys/configuration_private.pem" --out tree --gmid gm-b \
  >/dev/null 2>err.txt; then fail "missing file accepted"; fi
grep -q 'eula.txt is missing' err.txt || fail "refusal message: $(cat err.txt)"
(cd tree && find . -type f -exec md5sum {} + | sort) >after.txt
cmp -s before.txt after.txt || fail "refused publication changed the tree"
[ -z "$(find . -maxdepth 1 -name '.*publish*')" ] || fail "staging folder left behind"
echo "publish tool test passed"
