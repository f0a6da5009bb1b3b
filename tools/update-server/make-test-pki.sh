#!/bin/sh
# Makes a throw-away certificate authority and a certificate for 127.0.0.1
# (and any further host names given) signed by it, for the update server in
# tests and demonstrations:
#   make-test-pki.sh DIR [HOST...]  ->  DIR/ca.pem (trust this, e.g. SSL_CERT_FILE), DIR/leaf.pem, DIR/leaf.key
# Existing files in DIR are kept, so repeated runs reuse the same authority.
set -eu
dir=$1
shift
names="IP:127.0.0.1,DNS:localhost"
for host in "$@"; do names="$names,DNS:$host"; done
mkdir -p "$dir"
cd "$dir"
[ -f ca.pem ] && [ -f leaf.pem ] && [ -f leaf.key ] && exit 0
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem \
  -days 30 -subj "/CN=KorvexLine test update CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -out leaf.csr \
  -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$names" > leaf.ext
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 30 \
  -extfile leaf.ext 2>/dev/null
rm -f leaf.csr leaf.ext ca.srl
