#!/usr/bin/env bash
# Authenticode signing with scripts/sign.sh and a throwaway self-signed
# code-signing certificate: the signatures verify, one changed byte breaks
# them, and the signed program and installer still work under Wine.
#   signing_test.sh MIRVO_EXE MSI
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_lib.sh"
. "$here/check_lib.sh"
wine_fresh_prefix
work=$WINEPREFIX/drive_c/signing
mkdir "$work"
cp "$1" "$work/mirvo.exe"
cp "$2" "$work/mirvo.msi"
cd "$work"

# The certificate lives for a day, in this prefix only; its password is
# read from a file, as a release's would be.
umask 077
echo "throwaway-$$" >password
openssl req -x509 -newkey rsa:2048 -noenc -keyout key.pem -out cert.pem -days 1 \
  -subj "/CN=Mirvo test signer" -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl pkcs12 -export -inkey key.pem -in cert.pem -out signer.p12 -passout file:password
MIRVO_SIGN_PKCS12=signer.p12 MIRVO_SIGN_PASSWORD_FILE=password \
  bash "$here/../../scripts/sign.sh" mirvo.exe mirvo.msi 2>sign.err
check "sign.sh signs both (status 0)" test $? = 0
check "and says they are not timestamped" grep -q 'no timestamp server' sign.err

verifies() { osslsigncode verify -CAfile cert.pem -in "$1" >/dev/null 2>&1; }
# One byte changed in the middle of the file, away from the signature.
changed() {
  cp "$1" "changed-$1"
  local at=$(($(stat -c %s "$1") / 3)) new=X
  [ "$(od -An -c -j $at -N 1 "$1" | tr -d ' ')" != X ] || new=Y
  printf $new | dd of="changed-$1" bs=1 seek=$at conv=notrunc 2>/dev/null
  echo "changed-$1"
}
for f in mirvo.exe mirvo.msi; do
  check "$f verifies against the certificate" verifies "$f"
  check "$f with one byte changed does not" eval '! verifies "$(changed $f)"'
done

wine_run 'C:\signing\mirvo.exe' Signed >/dev/null 2>&1
check "the signed program runs (status 0)" test $? = 0
check "and stores its stamp" test -n "$(wine_reg_sz 'HKLM\SOFTWARE\Orvane\Projects\Mirvo' /v Signed)"
check "the signed installer installs (status 0)" test "$(wine_msiexec /i 'C:\signing\mirvo.msi')" = 0
checks_done
