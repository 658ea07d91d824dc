#!/usr/bin/env bash
# Signs Windows programs and installers in place with an Authenticode
# signature (SHA-256), using Debian's osslsigncode:
#   bash scripts/sign.sh FILE...
# The key comes from the environment, never from the repository:
#   MIRVO_SIGN_PKCS12         a PKCS#12 file holding the key and its certificate
#   MIRVO_SIGN_PASSWORD_FILE  a file holding that file's password (if it has one)
# or, for a key on a token or hardware module:
#   MIRVO_SIGN_PKCS11_MODULE  the PKCS#11 module (for instance opensc-pkcs11.so)
#   MIRVO_SIGN_PKCS11_KEY     the key's PKCS#11 URI
#   MIRVO_SIGN_CERT           its certificate chain, PEM
#   MIRVO_SIGN_PASSWORD_FILE  a file holding the token's PIN
# and, for every release:
#   MIRVO_SIGN_TIMESTAMP_URL  an RFC 3161 timestamp server; without it the
#                             signatures stop verifying when the certificate expires
# Passwords are read from their file, never put on a command line, where
# any user's `ps` would show them. A file that fails to sign is left as it
# was, and the script stops with osslsigncode's status.
set -euo pipefail
if [ -n "${MIRVO_SIGN_PKCS12:-}" ]; then
  key=(-pkcs12 "$MIRVO_SIGN_PKCS12")
elif [ -n "${MIRVO_SIGN_PKCS11_KEY:-}" ]; then
  key=(-pkcs11module "${MIRVO_SIGN_PKCS11_MODULE:?names the PKCS#11 module}"
    -key "$MIRVO_SIGN_PKCS11_KEY" -certs "${MIRVO_SIGN_CERT:?names the certificate chain}")
else
  echo "sign.sh: no key named: set MIRVO_SIGN_PKCS12, or MIRVO_SIGN_PKCS11_KEY" >&2
  exit 2
fi
[ -z "${MIRVO_SIGN_PASSWORD_FILE:-}" ] || key+=(-readpass "$MIRVO_SIGN_PASSWORD_FILE")
if [ -n "${MIRVO_SIGN_TIMESTAMP_URL:-}" ]; then
  key+=(-ts "$MIRVO_SIGN_TIMESTAMP_URL")
else
  echo "sign.sh: no timestamp server (MIRVO_SIGN_TIMESTAMP_URL): these signatures stop verifying when the certificate expires; timestamp every release" >&2
fi
for f in "$@"; do
  # osslsigncode will not overwrite its output: it signs into a new file,
  # which then takes the old one's place.
  rm -f "$f.signed"
  osslsigncode sign "${key[@]}" -h sha256 -n Mirvo \
    -in "$f" -out "$f.signed" >/dev/null || { rm -f "$f.signed"; exit 1; }
  mv "$f.signed" "$f"
done
