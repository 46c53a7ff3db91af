#!/bin/sh
# The README's two commands, on a machine that may have nothing but Debian's base system:
#   ./build.sh run    install what is missing, build and start the program
#   ./build.sh test   install what is missing, build, and run every test (also under ASan and UBSan)
# Only the shell, dpkg and apt are needed here (as root, or through sudo); the packages installed
# first include make and the compilers, and make does the rest.
set -e
cd "$(dirname "$0")"
case "${1:-}" in
  run|test) ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
sh tools/install-deps
exec make "$1"
