#!/usr/bin/env bash
# installer_test.sh PRESET WORKDIR
# Packages the built programs, then in a fresh Wine prefix under WORKDIR:
# silent install -> files, service HMMonitor running, Run value for Dalmere;
# silent removal -> no files, no service, no Run value.
set -uo pipefail
preset=$1
work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
case "$preset" in
  win32) folder='C:\Program Files (x86)\Corvane'; view=/reg:32 ;;
  win64) folder='C:\Program Files\Corvane'; view=/reg:64 ;;
  *) echo "installer test: build directory must be a preset's (win32 or win64), not $preset"; exit 1 ;;
esac
service=HMMonitor
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'

failures=0
expect() {  # expect "what" command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
not() { ! "$@"; }

rm -rf "$work"
mkdir -p "$work"
"$root/scripts/package" --built --out "$work/dist" "$preset" || exit 1
msi=$(ls "$work"/dist/*.msi)

export CORVANE_WINEPREFIX="$work/wine"
. "$root/scripts/wine-env"
"$root/scripts/wine-prefix" ensure || exit 1
wineserver -p
trap 'wineserver -k 2>/dev/null' EXIT
# Every check runs in the prefix of this test only.
q() { wine "$@" 2>/dev/null | tr -d '\r'; }
service_state() { q sc query "$service" | awk '/STATE/ { print $4 }'; }
# Wine's sc.exe has no "qc": the service's configuration is read from its registry key.
service_key="HKLM\\System\\CurrentControlSet\\Services\\$service"
service_exists() { q reg query "$service_key" | grep -q ImagePath; }
run_value_exists() { q reg query "$run_key" /v Dalmere $view | grep -q Dalmere.exe; }
installed_files() { find "$(winepath -u "$folder" 2>/dev/null)" -type f 2>/dev/null | sort; }
wait_running() {
  for _ in $(seq 1 50); do [ "$(service_state)" = RUNNING ] && return 0; sleep 0.4; done
  return 1
}

wine msiexec /i "$(winepath -w "$msi")" /qn >/dev/null 2>&1
expect "silent installation succeeded (msiexec /i exit code $?)" test $? = 0
expect "Sorvent.exe, Dalmere.exe and Corvane.ini installed in $folder" \
  test "$(installed_files | sed "s|.*/||" | tr '\n' ' ')" = "Corvane.ini Dalmere.exe Sorvent.exe "
service_binary() { q reg query "$service_key" /v ImagePath | grep -qF "\"$folder\\Sorvent.exe\""; }
expect "service $service registered with the installed Sorvent.exe" service_binary
expect "service $service running" wait_running
expect "Dalmere started at logon (Run value)" run_value_exists

wine msiexec /x "$(winepath -w "$msi")" /qn /l*v "$(winepath -w "$work/remove.log")" >/dev/null 2>&1
expect "silent removal succeeded (msiexec /x exit code $?)" test $? = 0
expect "no file left in $folder" test -z "$(installed_files)"
expect "no folder left" test ! -d "$(winepath -u "$folder" 2>/dev/null)"
expect "service $service removed" not service_exists
expect "Run value removed" not run_value_exists

if [ "$failures" = 0 ]; then
  echo "installer test passed"
  # The prefix is a few hundred megabytes; kept only when something failed.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  rm -rf "$work/wine" "$work/wine.lock"
  exit 0
fi
echo "installer test: $failures check(s) failed; prefix kept in $work/wine"
exit 1
