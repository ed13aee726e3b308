#!/usr/bin/env bash
# Authenticode-signs Windows files (PE modules and programs, MSI packages) in
# place with SHA-256 through osslsigncode; the build and the tests share it.
# usage: authenticode-sign.sh [--timestamp URL] [--pkcs11-module MODULE] CERT.pem KEY FILE...
# KEY is a PEM private key file, or the PKCS#11 URI of a key on a token or HSM
# (pkcs11:token=...;object=...;type=private) reached through MODULE; the
# token's PIN is read from VEMRA_SIGN_PIN, never from a command line.
# --timestamp has the signature time-stamped by that RFC 3161 authority, so
# that it stays valid after the certificate expires; a refused or unreachable
# authority fails the signing rather than leaving an unstamped signature.
# VEMRA_SIGN_TIMESTAMP_URL and VEMRA_SIGN_PKCS11_MODULE are the defaults of
# the two options (the build passes them so).
set -euo pipefail
timestamp=${VEMRA_SIGN_TIMESTAMP_URL:-}
module=${VEMRA_SIGN_PKCS11_MODULE:-}
while [[ $# -gt 0 ]]; do
  case $1 in
    --timestamp) timestamp=$2; shift 2 ;;
    --pkcs11-module) module=$2; shift 2 ;;
    *) break ;;
  esac
done
if [[ $# -lt 3 ]]; then
  echo "usage: authenticode-sign.sh [--timestamp URL] [--pkcs11-module MODULE] CERT.pem KEY FILE..." >&2
  exit 2
fi
cert=$1 key=$2
shift 2
options=(-certs "$cert" -h sha256 -n Vemra)
if [[ $key == pkcs11:* ]]; then
  if [[ -z $module ]]; then
    echo "authenticode-sign.sh: the key $key is on a token: name its PKCS#11 module with --pkcs11-module" >&2
    exit 2
  fi
  options+=(-pkcs11module "$module" -key "$key")
else
  options+=(-key "$key")
fi
[[ -n $timestamp ]] && options+=(-ts "$timestamp")
sign() {
  if [[ $key == pkcs11:* && -n ${VEMRA_SIGN_PIN:-} ]]; then
    osslsigncode sign "${options[@]}" -readpass <(printf %s "$VEMRA_SIGN_PIN") "$@"
  else
    osslsigncode sign "${options[@]}" "$@"
  fi
}
for file in "$@"; do
  signed=$file.signing
  rm -f "$signed"
  if ! sign -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    echo "authenticode-sign.sh: cannot sign $file with $cert and $key${timestamp:+, time-stamped by $timestamp}" >&2
    exit 1
  fi
  rm -f "$signed.log"
  mv -f "$signed" "$file"
done
