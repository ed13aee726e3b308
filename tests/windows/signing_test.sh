#!/usr/bin/env bash
# Signs copies of the build's Windows files with a throwaway certificate
# through the build's own signing script, checks that osslsigncode verifies
# every one, and that a copy with one byte flipped (in the middle, inside
# the signed contents) fails. Then signs the first file with a time stamp
# from an RFC 3161 authority run here on 127.0.0.1, which keeps the signature
# valid after the certificate has expired, and with the key on a PKCS#11
# token (SoftHSM2) instead of in a file.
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
first=$1
original=$work/original-$(basename "$first")
cp "$first" "$original"
# Ten days on, the two-day certificate has expired.
later=$(($(date +%s) + 10 * 86400))

# The time stamp.
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj "/CN=Vemra test time stamps" \
  -addext "extendedKeyUsage=critical,timeStamping" -addext "keyUsage=critical,digitalSignature" \
  -keyout "$work/tsa-key.pem" -out "$work/tsa.pem" 2>"$work/openssl.log" ||
  fail "openssl could not make the authority's certificate: $(cat "$work/openssl.log")"
echo 01 >"$work/tsa-serial"
cat >"$work/tsa.cnf" <<CONFIG
[ tsa ]
default_tsa = vemra_test
[ vemra_test ]
serial = $work/tsa-serial
signer_cert = $work/tsa.pem
signer_key = $work/tsa-key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
CONFIG
python3 "$(dirname "$0")/time_stamp_authority.py" "$work/tsa-port" "$work/tsa.cnf" 120 \
  2>"$work/tsa.log" &
authority=$!
trap 'kill $authority 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [[ -s $work/tsa-port ]] && break
  sleep 0.1
done
[[ -s $work/tsa-port ]] || fail "the time stamp authority did not start: $(cat "$work/tsa.log")"
url=http://127.0.0.1:$(cat "$work/tsa-port")/
stamped=$work/stamped-$(basename "$first")
plain=$work/plain-$(basename "$first")
cp "$original" "$stamped"
cp "$original" "$plain"
"$sign" --timestamp "$url" "$work/cert.pem" "$work/key.pem" "$stamped" || fail "cannot sign $stamped with a time stamp from $url"
"$sign" "$work/cert.pem" "$work/key.pem" "$plain" || fail "cannot sign $plain"
osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$work/tsa.pem" -in "$stamped" >"$stamped.verify" 2>&1 ||
  fail "osslsigncode verify refuses the time-stamped $stamped: $(cat "$stamped.verify")"
grep -q '^Timestamp Server Signature verification: ok' "$stamped.verify" ||
  fail "$stamped carries no verified time stamp: $(cat "$stamped.verify")"
osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$work/tsa.pem" -time "$later" -in "$stamped" \
  >"$stamped.later" 2>&1 || fail "the time-stamped $stamped is refused once its certificate has expired: $(cat "$stamped.later")"
osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$work/tsa.pem" -time "$later" -in "$plain" \
  >"$plain.later" 2>&1 && fail "$plain, signed without a time stamp, verifies once its certificate has expired"
echo "time-stamped by $url, valid after the certificate expired: $(basename "$first")"
# An authority that does not answer fails the signing and leaves the file as it was.
refused=$work/refused-$(basename "$first")
cp "$original" "$refused"
if "$sign" --timestamp http://127.0.0.1:9/ "$work/cert.pem" "$work/key.pem" "$refused" 2>"$refused.log"; then
  fail "signing with an authority that does not answer succeeded"
fi
cmp -s "$original" "$refused" || fail "a failed time-stamped signing changed $refused"
echo "an authority that does not answer fails the signing"

# The key on a token.
module=""
for candidate in /usr/lib/softhsm/libsofthsm2.so /usr/lib/*/softhsm/libsofthsm2.so; do
  [[ -f $candidate ]] && module=$candidate && break
done
[[ -n $module ]] || fail "SoftHSM2's PKCS#11 module is missing (Debian package softhsm2)"
mkdir -p "$work/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" \
  >"$work/softhsm2.conf"
export SOFTHSM2_CONF=$work/softhsm2.conf
softhsm2-util --init-token --free --label "Vemra test" --pin 4711 --so-pin 8150 >"$work/token.log" 2>&1 ||
  fail "cannot make a SoftHSM2 token: $(cat "$work/token.log")"
openssl pkcs8 -topk8 -nocrypt -in "$work/key.pem" -out "$work/token-key.p8"
softhsm2-util --import "$work/token-key.p8" --token "Vemra test" --label vemra-signing --id 01 --pin 4711 \
  >"$work/token.log" 2>&1 || fail "cannot put the key on the token: $(cat "$work/token.log")"
rm -f "$work/token-key.p8"
uri="pkcs11:token=Vemra%20test;object=vemra-signing;type=private"
on_token=$work/token-$(basename "$first")
cp "$original" "$on_token"
VEMRA_SIGN_PIN=4711 "$sign" --pkcs11-module "$module" "$work/cert.pem" "$uri" "$on_token" ||
  fail "cannot sign $on_token with the key on the token"
osslsigncode verify -CAfile "$work/cert.pem" -in "$on_token" >"$on_token.verify" 2>&1 ||
  fail "osslsigncode verify refuses $on_token, signed on the token: $(cat "$on_token.verify")"
echo "signed with the key on a PKCS#11 token and verified: $(basename "$first")"
wrong_pin=$work/wrong-pin-$(basename "$first")
cp "$original" "$wrong_pin"
if VEMRA_SIGN_PIN=1111 "$sign" --pkcs11-module "$module" "$work/cert.pem" "$uri" "$wrong_pin" 2>/dev/null; then
  fail "signing on the token with a wrong PIN succeeded"
fi
cmp -s "$original" "$wrong_pin" || fail "a refused signing on the token changed $wrong_pin"
echo "a wrong PIN fails the signing"

echo VEMRA-SIGNING-OK
