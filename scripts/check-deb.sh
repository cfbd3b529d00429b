#!/usr/bin/env bash
# Checks the Debian package as a user gets it, without installing it on this
# machine: it builds; it holds the programs, the man pages, the service unit,
# the sysusers file and the documents; unpacked into a scratch folder, its
# programs run, its man pages render without warnings, its unit passes
# systemd-analyze and the user the unit runs as is the one its sysusers file
# makes; its programs carry Debian's hardening (relocations bound at start,
# the stack protector, fortified calls). Also checks that `cmake --install`
# under another prefix points the unit at the program it installed. Builds
# the package's programs in build-deb/ (scripts/package.sh deb).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build package package-checks

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "check-deb: $*" >&2
  failed=1
}

deb=$(scripts/package.sh deb)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-deb/CMakeCache.txt)
[[ $(basename "$deb") == "quorl_${version}-1_amd64.deb" ]] ||
  fail "the package is named $(basename "$deb"), not quorl_${version}-1_amd64.deb"

# --- what the package says about itself
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == quorl ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version-1" ]] || fail "Version: $(field Version), not $version-1"
[[ $(field Architecture) == amd64 ]] || fail "Architecture: $(field Architecture)"
# The libraries the programs link, found by dpkg-shlibdeps.
for library in libc6 libstdc++6 libfmt9; do
  [[ ", $(field Depends)" == *", $library "* ]] || fail "Depends does not name $library: $(field Depends)"
done
for script in postinst prerm postrm; do
  dpkg-deb --info "$deb" "$script" >/dev/null 2>&1 || fail "no $script script"
done

# --- the files, their owner and mode: path mode
programs=(quorl)
[[ -x build-deb/quorl-report ]] && programs+=(quorl-report)
# quorl-report serves its metrics with civetweb, the one library it adds.
if [[ " ${programs[*]} " == *" quorl-report "* && ", $(field Depends)" != *", libcivetweb1 "* ]]; then
  fail "Depends does not name libcivetweb1: $(field Depends)"
fi
expected=(
  "usr/lib/systemd/system/quorl@.service -rw-r--r--"
  "usr/lib/sysusers.d/quorl.conf -rw-r--r--"
  "usr/share/doc/quorl/README.md -rw-r--r--"
  "usr/share/doc/quorl/RUNNING.md -rw-r--r--"
  "usr/share/doc/quorl/LICENSE -rw-r--r--"
  "usr/share/doc/quorl/copyright -rw-r--r--"
  "usr/share/doc/quorl/examples/quorl.logrotate -rw-r--r--"
  "usr/share/doc/quorl/examples/quorl-alerts.yml -rw-r--r--"
)
for program in "${programs[@]}"; do
  expected+=("usr/bin/$program -rwxr-xr-x" "usr/share/man/man1/$program.1.gz -rw-r--r--")
done
[[ " ${programs[*]} " == *" quorl-report "* ]] &&
  expected+=("usr/lib/systemd/system/quorl-metrics@.service -rw-r--r--")
dpkg-deb --contents "$deb" >"$work/contents"
for entry in "${expected[@]}"; do
  read -r path mode <<<"$entry"
  line=$(awk -v p="./$path" '$6 == p' "$work/contents")
  if [[ -z $line ]]; then
    fail "the package holds no /$path"
  elif [[ $(awk '{print $1, $2}' <<<"$line") != "$mode root/root" ]]; then
    fail "/$path is $(awk '{print $1, $2}' <<<"$line"), not $mode root/root"
  fi
done
echo "check-deb: $(basename "$deb"): $(grep -c '' "$work/contents") entries; Depends: $(field Depends)" >&2

# --- the programs, unpacked (not installed)
root=$work/root
dpkg-deb -x "$deb" "$root"
# Debian's hardening flags reached the programs: each binds at start
# (BIND_NOW, so its relocations can be made read-only) and calls the stack
# protector's check; fortified calls replace those whose buffer size the
# compiler knows, which not every program has, so the package as a whole must
# show some.
fortified=
for program in "${programs[@]}"; do
  binary=$root/usr/bin/$program
  readelf -d "$binary" >"$work/dynamic"
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' "$work/dynamic" ||
    fail "$program is not linked with BIND_NOW (-z now)"
  readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$program has no read-only relocations (RELRO)"
  readelf --dyn-syms -W "$binary" >"$work/symbols"
  grep -q ' __stack_chk_fail@' "$work/symbols" || fail "$program is not built with the stack protector"
  calls=$(grep -oE ' __[a-z0-9_]+_chk@' "$work/symbols" | grep -v __stack_chk_fail |
    tr -d ' @' | sort -u | paste -sd ' ' || true)
  echo "check-deb: $program: BIND_NOW, RELRO, stack protector; fortified calls: ${calls:-none}" >&2
  fortified+=$calls
done
[[ -n $fortified ]] || fail "no program calls a fortified function: built without _FORTIFY_SOURCE"

status=0
"$root/usr/bin/quorl" -h >"$work/out" 2>"$work/err" || status=$?
{ echo "Usage of $root/usr/bin/quorl:"; cat tests/common/usage_listing.txt; } >"$work/usage"
[[ $status -eq 2 ]] || fail "quorl -h ended with status $status, not 2"
cmp -s "$work/err" "$work/usage" || fail "quorl -h did not print the usage listing: $(cat "$work/err")"
[[ ! -s $work/out ]] || fail "quorl -h wrote to standard output"

if [[ " ${programs[*]} " == *" quorl-report "* ]]; then
  status=0
  "$root/usr/bin/quorl-report" --help >"$work/out" 2>&1 || status=$?
  [[ $status -eq 0 ]] || fail "quorl-report --help ended with status $status, not 0"
  grep -q 'quorl-report' "$work/out" || fail "quorl-report --help printed no usage: $(cat "$work/out")"
  report_version=$("$root/usr/bin/quorl-report" --version 2>&1 || true)
  [[ $report_version == *"$version"* ]] || fail "quorl-report --version says '$report_version', not $version"
fi

# --- the man pages render cleanly, carry the version and show the Chinese log lines as text
for program in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$program.1.gz
  [[ -f $page ]] || continue
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/page" 2>"$work/page-warnings" ||
    fail "man $program: status $?"
  [[ ! -s $work/page-warnings ]] || fail "man $program warns: $(cat "$work/page-warnings")"
  grep -q "^quorl $version " "$work/page" || fail "man $program does not show the version $version"
  if [[ $program == quorl ]]; then
    grep -q '串口多主机并发冲突' "$work/page" || fail "man quorl does not show the conflict line as written"
  fi
done

# --- the service unit and the user it runs as
unit=$root/usr/lib/systemd/system/quorl@.service
grep -qx "ExecStart=/usr/bin/quorl -com /dev/%I -baud \${BAUD}" "$unit" ||
  fail "the unit does not start /usr/bin/quorl on /dev/%I: $(grep '^ExecStart=' "$unit")"
# What the serial port needs from the unit: the device visible, the lock folder writable.
for setting in PrivateDevices=yes PrivateDevices=true DynamicUser=yes DynamicUser=true; do
  ! grep -qx "$setting" "$unit" || fail "the unit sets $setting: the adapter or /run/lock would be out of reach"
done
grep -Eq '^ReadWritePaths=.*/run/lock' "$unit" || fail "the unit leaves /run/lock read-only"

if command -v systemd-analyze >/dev/null; then
  # An instance of a copy that starts the unpacked program; the man page it
  # names is looked up in the package.
  mkdir -p "$work/units"
  sed "s|^ExecStart=/usr/bin/quorl |ExecStart=$root/usr/bin/quorl |" "$unit" >"$work/units/quorl@ttyS0.service"
  status=0
  MANPATH=$root/usr/share/man systemd-analyze verify "$work/units/quorl@ttyS0.service" \
    >"$work/verify" 2>&1 || status=$?
  [[ $status -eq 0 && ! -s $work/verify ]] || fail "systemd-analyze verify: status $status: $(cat "$work/verify")"
else
  echo "check-deb: no systemd-analyze here: the unit is not verified" >&2
fi

# The metrics unit: quorl-report follows an instance's journal from the boot's start.
metrics_unit=$root/usr/lib/systemd/system/quorl-metrics@.service
if [[ -f $metrics_unit ]]; then
  grep -Fq 'journalctl -b -n all -f -o cat -u quorl@%i | /usr/bin/quorl-report --follow - ' "$metrics_unit" ||
    fail "the metrics unit does not feed quorl@%i's journal to /usr/bin/quorl-report"
  if command -v systemd-analyze >/dev/null; then
    mkdir -p "$work/units"
    cp "$metrics_unit" "$work/units/quorl-metrics@ttyS0.service"
    status=0
    MANPATH=$root/usr/share/man systemd-analyze verify "$work/units/quorl-metrics@ttyS0.service" \
      >"$work/verify" 2>&1 || status=$?
    [[ $status -eq 0 && ! -s $work/verify ]] ||
      fail "systemd-analyze verify quorl-metrics@: status $status: $(cat "$work/verify")"
  fi
fi

if command -v systemd-sysusers >/dev/null; then
  # A scratch system with Debian's dialout group, made up by the package's file.
  mkdir -p "$work/system/etc"
  echo 'dialout:x:20:' >"$work/system/etc/group"
  systemd-sysusers --root="$work/system" "$root/usr/lib/sysusers.d/quorl.conf" >/dev/null 2>&1 ||
    fail "systemd-sysusers refused the package's sysusers file"
  user=$(sed -n 's/^User=//p' "$unit")
  group=$(sed -n 's/^SupplementaryGroups=//p' "$unit")
  grep -q "^$user:" "$work/system/etc/passwd" || fail "the sysusers file makes no user '$user' for the unit"
  grep -Eq "^$group:x:20:(.*,)?$user(,|$)" "$work/system/etc/group" ||
    fail "the sysusers file does not put '$user' in the group '$group': $(cat "$work/system/etc/group")"
else
  echo "check-deb: no systemd-sysusers here: the sysusers file is not checked" >&2
fi

# --- cmake --install elsewhere: the unit starts the program it installed
cmake --install build-deb --prefix "$work/prefix" >/dev/null
grep -q "^ExecStart=$work/prefix/bin/quorl " "$work/prefix/lib/systemd/system/quorl@.service" ||
  fail "cmake --install --prefix: the unit does not start $work/prefix/bin/quorl"
if [[ -f $metrics_unit ]]; then
  grep -Fq "| $work/prefix/bin/quorl-report " "$work/prefix/lib/systemd/system/quorl-metrics@.service" ||
    fail "cmake --install --prefix: the metrics unit does not start $work/prefix/bin/quorl-report"
fi
for program in "${programs[@]}"; do
  [[ -x $work/prefix/bin/$program && -f $work/prefix/share/man/man1/$program.1.gz ]] ||
    fail "cmake --install --prefix: no bin/$program or its man page"
done

if ((failed)); then
  echo "check-deb: FAILED" >&2
  exit 1
fi
echo "check-deb: $(basename "$deb") passed (${SECONDS} s)" >&2
