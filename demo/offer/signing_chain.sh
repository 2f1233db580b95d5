# A code-signing chain made new for each build of an offer: a root, a code-signing authority
# under it, and signers under that authority. Sourced by the scripts that build signed offers.
#
#   make_signing_chain DIR ROOT_SUBJECT CA_SUBJECT DAYS   DIR/root.pem, DIR/ca.pem and their keys
#   issue_signer DIR NAME SUBJECT                         DIR/NAME.key and DIR/NAME.chain (the
#                                                         signer's certificate and the authority's)

_chain_key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }

# _chain_issue DIR NAME SUBJECT ISSUER EXTENSIONS
_chain_issue() {
  _chain_key "$1/$2.key"
  openssl req -new -key "$1/$2.key" -subj "$3" -out "$1/$2.csr" 2>/dev/null
  openssl x509 -req -in "$1/$2.csr" -CA "$1/$4.pem" -CAkey "$1/$4.key" \
    -set_serial "0x$(openssl rand -hex 8)" -days "$(cat "$1/days")" -sha256 \
    -extfile "$1/ext.cnf" -extensions "$5" -out "$1/$2.pem" 2>/dev/null
}

make_signing_chain() {
  mkdir -p "$1"
  echo "$4" > "$1/days"
  cat > "$1/ext.cnf" <<'CNF'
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
  _chain_key "$1/root.key"
  openssl req -new -x509 -key "$1/root.key" -subj "$2" -days "$4" -sha256 -config "$1/ext.cnf" \
    -extensions ca -out "$1/root.pem" 2>/dev/null
  _chain_issue "$1" ca "$3" root ca
}

issue_signer() {
  _chain_issue "$1" "$2" "$3" ca codesign
  cat "$1/$2.pem" "$1/ca.pem" > "$1/$2.chain"
}
