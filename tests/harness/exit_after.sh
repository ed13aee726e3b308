#!/usr/bin/env bash
# A stand-in program for a negative control: runs the real program
# $VEMRA_STAND_IN_REAL with the same arguments, so that its answer is right,
# and then exits with $VEMRA_STAND_IN_STATUS, as a program that crashes at
# exit would.
"${VEMRA_STAND_IN_REAL:?exit_after.sh needs VEMRA_STAND_IN_REAL}" "$@"
exit "${VEMRA_STAND_IN_STATUS:-3}"
