#!/bin/sh
# A test that cannot run here: says why, where ctest prints it after its run too
# (cmake/SkipNotes.cmake), and exits 77, the tests' code for skipped.
#   skip.sh REASON
echo "SKIPPED: $1"
[ -z "${TESSARY_SKIP_NOTES:-}" ] || echo "$1" >"$TESSARY_SKIP_NOTES/$$"
exit 77
