#!/bin/bash
# Runs the example commands of the README's demo section on a demo folder of its own and checks
# each one's exit code (the "exit code N" of its comment) and that it printed what it says
# (the quoted text of the comment, or "Usage:" for a usage); the last example stops the services.
#   readme_demo_test.sh SOURCE_DIR BUILD_DIR DEMO_DIR
set -u
top=${1:?source folder}
export DW_BUILD=${2:?build folder}
export DW_DEMO=${3:?demo folder}
stop() { "$top/scripts/run" --stop 2>/dev/null; }
trap stop EXIT
stop
rm -rf "$DW_DEMO"
examples=$(sed -n '/^## Run the demo/,/^## /p' "$top/README.md" | grep '^    scripts/run .*# ')
[ -n "$examples" ] || { echo "no examples in the README's demo section"; exit 1; }
failed=0
while IFS= read -r line; do
  before=$failed
  failed=0
  command=${line%%#*}
  comment=${line#*# }
  words=($command)
  expected_exit=$(sed -n 's/.*exit code \([0-9]*\).*/\1/p' <<<"$comment")
  [ -n "$expected_exit" ] || { echo "FAIL no exit code in: $line"; failed=1; continue; }
  out=$(cd "$top" && "${words[@]}" 2>"$DW_DEMO.stderr")
  code=$?
  if [ "$code" != "$expected_exit" ]; then
    echo "FAIL ${words[*]}: exit code $code, expected $expected_exit"
    cat "$DW_DEMO.stderr"
    failed=1
  fi
  quoted=$(sed -n 's/^[^"]*"\([^"]*\)".*/\1/p' <<<"$comment")
  quoted=${quoted%...}
  if [[ "$comment" == *usage* ]]; then
    [[ "$out" == Usage:* ]] || { echo "FAIL ${words[*]}: no usage: $out"; failed=1; }
    [ -z "$quoted" ] || [[ "$out" == *"$quoted"* ]] || { echo "FAIL ${words[*]}: no \"$quoted\": $out"; failed=1; }
  elif [ -n "$quoted" ]; then
    [[ "$out" == "$quoted"* ]] || { echo "FAIL ${words[*]}: expected \"$quoted\", got: $out"; failed=1; }
  fi
  [ "$failed" = 0 ] && echo "ok ${words[*]} (exit code $code)"
  [ "$before" = 0 ] || failed=1
done <<<"$examples"
# After --stop nothing of the demo runs any more.
for pidfile in "$DW_DEMO/panel/panel-service.pid" "$DW_DEMO/panel/runas-service.pid" "$DW_DEMO/mariadb/mysqld.pid"; do
  if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    echo "FAIL: $pidfile still runs after --stop"
    failed=1
  fi
done
exit $failed
