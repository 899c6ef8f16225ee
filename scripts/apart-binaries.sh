# The test binaries whose tests ctest runs, each in a process of its own
# (label "apart"), and the whole-binary and suite runs leave out: each of
# their tests runs the entry routine, or the executable, once per process.
# Sourced by scripts/test-whole.sh and scripts/test-suites.sh.
APART_BINARIES="test_game_run test_game_restarts test_debugger_run test_game_levelframe test_game_levelscreen
  test_game_levelcheckpoints test_game_levelcombat"
is_apart() { [[ " ${APART_BINARIES//$'\n'/ } " == *" $1 "* ]]; }
