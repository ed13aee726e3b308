#!/usr/bin/env bash
# Signs copies of the build's Windows files with a throwaway certificate
# through the build's own signing script, checks that osslsigncode verifies
# every one, and that a copy with one byte flipped (in the middle, inside
# the signed contents) fails.
# usage: signing_test.sh SIGN_SCRIPT WORK_DIR FILE...
set -euo pipefail
sign=$1 work=$2
shift 2
fail() {
  echo "FAIL: $*"
  exit 1
}
rm -rf "$work"
mkdir -p "$work"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=Vemra test signing" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl.log" ||
  fail "openssl could not make a certificate: $(cat "$work/openssl.log")"
index=0
for file in "$@"; do
  index=$((index + 1))
  copy=$work/$index-$(basename "$file")
  cp "$file" "$copy"
  osslsigncode verify -CAfile "$work/cert.pem" -in "$copy" >/dev/null 2>&1 &&
    fail "$file verifies before it is signed"
  "$sign" "$work/cert.pem" "$work/key.pem" "$copy" || fail "cannot sign $copy"
  osslsigncode verify -CAfile "$work/cert.pem" -in "$copy" >"$copy.verify" 2>&1 ||
    fail "osslsigncode verify refuses the signed $copy: $(cat "$copy.verify")"
  grep -q '^Message digest algorithm *: SHA256' "$copy.verify" || fail "$copy is not signed with SHA-256: $(cat "$copy.verify")"
  echo "signed and verified: $(basename "$file")"
  flipped=$copy.flipped
  cp "$copy" "$flipped"
  offset=$(($(stat -c %s "$file") / 2))
  byte=$(od -An -tu1 -j "$offset" -N1 "$flipped" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of="$flipped" bs=1 seek="$offset" conv=notrunc status=none
  cmp -s "$copy" "$flipped" && fail "the byte at offset $offset of $flipped did not change"
  if osslsigncode verify -CAfile "$work/cert.pem" -in "$flipped" >"$flipped.verify" 2>&1; then
    fail "osslsigncode verify accepts $flipped, whose byte at offset $offset is flipped"
  fi
  echo "refused with byte $offset flipped: $(basename "$file")"
done
echo VEMRA-SIGNING-OK
