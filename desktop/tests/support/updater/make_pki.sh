#!/bin/sh
# Makes the updater tests' certificates in OUTDIR: ca.pem (the test CA that the
# client trusts), server.pem/server.key (127.0.0.1 and localhost, signed by the
# test CA) and other-ca.pem with other-server.pem/.key (a CA nobody trusts).
set -eu
out=${1:?usage: make_pki.sh OUTDIR}
mkdir -p "$out"
cd "$out"
new_ca() {  # name common-name
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -keyout "$1.key" -out "$1.pem" -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
new_server() {  # name ca
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -out "$1.csr" \
    -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
new_ca ca "updater test CA"
new_ca other-ca "updater other CA"
new_server server ca
new_server other-server other-ca
