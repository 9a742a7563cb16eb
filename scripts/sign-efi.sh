#!/usr/bin/env bash
# Signs SplashPlatformDxe.efi and SplashDxe.efi for Secure Boot with a key and
# certificate of yours (PEM), as a firmware whose db holds the certificate
# (or the CA above it) accepts them:
#
#   scripts/sign-efi.sh KEY CERT [OUTDIR]
#
# The signed copies go to OUTDIR (default build/efi/signed); the unsigned
# images in build/efi stay as they are (their size limits are checked on
# them, scripts/check-efi.sh). A key under a passphrase: SIGN_PASSIN takes
# what openssl's -passin does (pass:..., env:VAR, file:PATH, fd:N); without
# it, openssl asks. The decrypted key lives only in a private temporary
# folder, removed on exit. Each signed image is checked with sbverify.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: scripts/sign-efi.sh KEY CERT [OUTDIR]" >&2
  exit 2
fi
key="$1"
cert="$2"
out="${3:-build/efi/signed}"
in="${SIGN_FROM:-build/efi}"
for file in "$key" "$cert" "$in/SplashPlatformDxe.efi" "$in/SplashDxe.efi"; do
  [ -r "$file" ] || { echo "sign-efi: cannot read $file" >&2; exit 1; }
done
for tool in sbsign sbverify openssl; do
  command -v "$tool" >/dev/null || { echo "sign-efi: $tool missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

private="$(umask 077 && mktemp -d)"
trap 'rm -rf "$private"' EXIT
# sbsign reads no passphrase: hand it the key decrypted, kept private.
passin=()
[ -n "${SIGN_PASSIN:-}" ] && passin=(-passin "$SIGN_PASSIN")
(umask 077 && openssl pkey "${passin[@]}" -in "$key" -out "$private/key.pem") ||
  { echo "sign-efi: cannot read the key $key (a passphrase? set SIGN_PASSIN)" >&2; exit 1; }

mkdir -p "$out"
for module in SplashPlatformDxe SplashDxe; do
  if ! log="$(sbsign --key "$private/key.pem" --cert "$cert" --output "$out/$module.efi.tmp" \
                "$in/$module.efi" 2>&1)"; then
    echo "sign-efi: sbsign failed on $module.efi: $log" >&2
    exit 1
  fi
  sbverify --cert "$cert" "$out/$module.efi.tmp" >/dev/null ||
    { echo "sign-efi: sbverify refuses the signed $module.efi" >&2; rm -f "$out/$module.efi.tmp"; exit 1; }
  mv "$out/$module.efi.tmp" "$out/$module.efi"
  echo "signed $out/$module.efi ($(stat -c %s "$in/$module.efi") -> $(stat -c %s "$out/$module.efi") bytes)"
done
