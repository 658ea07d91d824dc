#!/usr/bin/env bash
# Authenticode signing of a release with scripts/sign.sh and a throwaway
# self-signed code-signing certificate: the ZIP and the MSI of an x86_64
# build are made signed, as scripts/package.sh makes them with a key; the
# signatures of both programs and of the MSI verify, one changed byte
# breaks them, and the signed programs and installer still work under Wine.
#   signing_test.sh BUILD_DIR      BUILD_DIR: the mingw-x86_64 build
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_lib.sh"
. "$here/check_lib.sh"
version=$(sed -n 's/^project(mirvo VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
wine_fresh_prefix
work=$WINEPREFIX/drive_c/signing
mkdir "$work"
cd "$work"

# The certificate lives for a day, in this prefix only; its password is
# read from a file, as a release's would be.
umask 077
echo "throwaway-$$" >password
openssl req -x509 -newkey rsa:2048 -noenc -keyout key.pem -out cert.pem -days 1 \
  -subj "/CN=Mirvo test signer" -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl pkcs12 -export -inkey key.pem -in cert.pem -out signer.p12 -passout file:password
MIRVO_SIGN_PKCS12=$PWD/signer.p12 MIRVO_SIGN_PASSWORD_FILE=$PWD/password \
  bash "$here/../../packaging/windows/archive.sh" "$build" "$PWD/stage" win64 x64 "$version" \
  "$PWD" 2>sign.err
check "the ZIP and the MSI are made signed (status 0)" test $? = 0
check "and sign.sh says they are not timestamped" grep -q 'no timestamp server' sign.err
unzip -q "mirvo-$version-win64.zip" mirvo.exe mirvo-show.exe
cp "mirvo-$version-win64.msi" mirvo.msi

verifies() { osslsigncode verify -CAfile cert.pem -in "$1" >/dev/null 2>&1; }
# One byte changed in the middle of the file, away from the signature.
changed() {
  cp "$1" "changed-$1"
  local at=$(($(stat -c %s "$1") / 3)) new=X
  [ "$(od -An -c -j $at -N 1 "$1" | tr -d ' ')" != X ] || new=Y
  printf $new | dd of="changed-$1" bs=1 seek=$at conv=notrunc 2>/dev/null
  echo "changed-$1"
}
for f in mirvo.exe mirvo-show.exe mirvo.msi; do
  check "$f verifies against the certificate" verifies "$f"
  check "$f with one byte changed does not" eval '! verifies "$(changed $f)"'
done

wine_run 'C:\signing\mirvo.exe' Signed >/dev/null 2>&1
check "the signed program runs (status 0)" test $? = 0
stamp=$(wine_reg_sz 'HKLM\SOFTWARE\Orvane\Projects\Mirvo' /v Signed)
check "and stores its stamp" test -n "$stamp"
check "the signed reader reads it back" \
  test "$(wine_run 'C:\signing\mirvo-show.exe' Signed 2>/dev/null | tr -d '\r')" = "$stamp"
check "the signed installer installs (status 0)" test "$(wine_msiexec /i 'C:\signing\mirvo.msi')" = 0
# The installer carries the programs as they were signed.
for f in mirvo.exe mirvo-show.exe; do
  check "the installed $f verifies" verifies "$WINEPREFIX/drive_c/Program Files/Mirvo/$f"
done
checks_done
