#!/usr/bin/env bash
# Authenticode-signs Windows files (PE modules and programs, MSI packages) in
# place with SHA-256 through osslsigncode; the build and the tests share it.
# usage: authenticode-sign.sh CERT.pem KEY.pem FILE...
set -euo pipefail
cert=$1 key=$2
shift 2
for file in "$@"; do
  signed=$file.signing
  rm -f "$signed"
  if ! osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n Vemra -in "$file" \
    -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    echo "authenticode-sign.sh: cannot sign $file with $cert and $key" >&2
    exit 1
  fi
  rm -f "$signed.log"
  mv -f "$signed" "$file"
done
