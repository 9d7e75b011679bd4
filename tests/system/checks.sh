# The checks of the packaging and release tests, sourced by each: check runs a command that must
# succeed and, when it fails, shows its output under the check's name; checks_done prints the
# counts and fails when any check failed. The sourcing script sets $work, a scratch folder.
passed=0 failed=0
check() {  # name, then a command that must succeed
  local name=$1; shift
  if "$@" >"$work/check.out" 2>&1; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAILED: $name"; sed 's/^/  | /' "$work/check.out"; fi
}
checks_done() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
