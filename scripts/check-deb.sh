#!/usr/bin/env bash
# Builds the tools in the release preset, packs the .deb with CPack and checks
# it as a user's machine would take it: the files it holds, the dependencies
# it declares, and the programs run from an unpacked copy (dpkg -x into a
# scratch root), finding the driver they boot beside them, with their man
# pages and bash completion.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"

cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS" >/dev/null
rm -f build/release/splashdxe-tools_*.deb
(cd build/release && cpack >/dev/null)
deb=$(ls build/release/splashdxe-tools_*.deb)
echo "built $deb"

contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/splashlogo ./usr/bin/splash-preview ./usr/lib/splashdxe/libsplashdxe_host.so \
            ./usr/share/man/man1/splashlogo.1 ./usr/share/man/man1/splash-preview.1 \
            ./usr/share/bash-completion/completions/splashlogo \
            ./usr/share/bash-completion/completions/splash-preview; do
  grep -q " $file\$" <<<"$contents" || { echo "FAIL: $deb lacks $file"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libpng16-16 libjpeg62-turbo libgif7 libfreetype6 libefiboot1; do
  grep -q "$library" <<<"$depends" || { echo "FAIL: Depends lacks $library: $depends"; exit 1; }
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
"$root/usr/bin/splashlogo" --version
"$root/usr/bin/splashlogo" pack -q tools/splashlogo/samples/gradient-shapes.png -o "$root/logo.bin"
"$root/usr/bin/splashlogo" show -q "$root/logo.bin" -o "$root/logo.png"
"$root/usr/bin/splash-preview" -q --logo "$root/logo.bin" -o "$root/preview.png"
# The installer, against folders standing in for efivarfs and the ESP.
mkdir -p "$root/efivars" "$root/esp"
"$root/usr/bin/splashlogo" install-driver --from build/efi --efivars "$root/efivars" --esp "$root/esp" \
    --esp-partition 1:0e5bc7d6-8f4f-4c5a-9d6b-0d6f1b0c4a11:2048:65536 >/dev/null
[ -s "$root/efivars/DriverOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c" ] || { echo "FAIL: install-driver"; exit 1; }
cmp -s <(head -c 8 "$root/logo.png") <(printf '\x89PNG\r\n\x1a\n') || { echo "FAIL: show wrote no PNG"; exit 1; }
grep -q '^\.TH SPLASHLOGO "1"' "$root/usr/share/man/man1/splashlogo.1" || { echo "FAIL: man page"; exit 1; }
grep -q 'min\\-width' "$root/usr/share/man/man1/splashlogo.1" || { echo "FAIL: man page lacks --min-width"; exit 1; }
bash -c "source '$root/usr/share/bash-completion/completions/splashlogo'
         COMP_WORDS=(splashlogo pack --min-w); COMP_CWORD=2; _splashlogo
         [[ \${COMPREPLY[*]} == --min-width ]]" || { echo "FAIL: completion"; exit 1; }
echo "deb ok: $(grep -c . <<<"$contents") entries, Depends: $depends"
