#!/usr/bin/env bash
# CI's check of the signing step: a throw-away key and certificate made here
# with openssl, both modules signed with scripts/sign-efi.sh, and sbverify
# accepting them with that certificate and refusing them with another.
set -euo pipefail
cd "$(dirname "$0")/.."
work="$(umask 077 && mktemp -d)"
trap 'rm -rf "$work"' EXIT
make_key() {
  openssl req -new -x509 -newkey rsa:2048 -sha256 -days 1 -subj "/CN=$2/" \
    -passout pass:test-only -keyout "$work/$1.key" -out "$work/$1.pem" 2>/dev/null
}
make_key signer "SplashDxe CI signing key"
make_key stranger "Someone else"
SIGN_PASSIN=pass:test-only scripts/sign-efi.sh "$work/signer.key" "$work/signer.pem" "$work/signed"
for module in SplashPlatformDxe SplashDxe; do
  sbverify --cert "$work/signer.pem" "$work/signed/$module.efi" >/dev/null
  if sbverify --cert "$work/stranger.pem" "$work/signed/$module.efi" >/dev/null 2>&1; then
    echo "check-signing: $module.efi verifies with a certificate that did not sign it" >&2
    exit 1
  fi
  cmp -s build/efi/$module.efi "$work/signed/$module.efi" &&
    { echo "check-signing: $module.efi came out unsigned" >&2; exit 1; }
done
echo "check-signing: both modules signed and verified"
