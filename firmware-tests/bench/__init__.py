"""The firmware bench's runner: SplashDxe.efi booted on OVMF in QEMU, one
module a job (see firmware-tests/README.md, "The runner's modules").
firmware-tests/run.py is its command line."""
