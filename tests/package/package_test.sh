#!/usr/bin/env bash
# The Debian packages that scripts/package left in dist/ (vexilo-import,
# vexilo-import-window, vexilo-import-trials), unpacked into a temporary
# root with dpkg-deb -x or installed with dpkg into a root of their own, and
# checked from there, as a store machine would get them:
#
#   package_test.sh DIST programs   the unpacked importer's --version matches
#                                   the package, an unattended EXE run on a
#                                   temporary store applies the file, the
#                                   dialog's program is found where the
#                                   window package puts it; the program,
#                                   tmpfiles and the path unit spell the
#                                   store's directories alike; the importer
#                                   alone runs and says what a dialog needs
#   package_test.sh DIST split      the headless package needs no Qt library
#                                   and holds no window, trial host or stock
#                                   tool; the window package depends on it;
#                                   no file is in two packages
#   package_test.sh DIST units      systemd-analyze verify on every unit, the
#                                   service's sandbox exposure at most 2.0 and
#                                   every system call of a run allowed by its
#                                   filter; the account and the store tree
#                                   that sysusers and tmpfiles make (as root)
#   package_test.sh DIST pages      every manual page renders without a
#                                   warning; every long option a program's
#                                   --help names is in its page
#   package_test.sh DIST completion the bash completion of all four programs
#   package_test.sh DIST upgrade    install, enable, upgrade with a file
#                                   waiting, remove and purge with dpkg in a
#                                   root of their own and a stand-in
#                                   systemctl that records its calls (as root)
#   package_test.sh DIST exporter   Debian's node exporter, as its own
#                                   account, scrapes the importer's metrics
#                                   through the package's link, without a
#                                   scrape error (as root)
#   package_test.sh DIST alerts     promtool checks the example alert rules
#                                   and runs their tests
#   package_test.sh DIST lintian    lintian --pedantic finds no error and no
#                                   warning in any package
#
# Exit status 77 (the test is skipped) when DIST holds no package, or when a
# check that needs root does not run as root.
set -euo pipefail

dist=$1
check=$2

shopt -s nullglob
# The .deb of the package $1 (exactly one).
package_deb() {
  local found=("$dist/$1"_*.deb)
  if ((${#found[@]} != 1)); then
    echo "not one package $1 in $dist: ${found[*]:-none}" >&2
    return 1
  fi
  echo "${found[0]}"
}
debs=("$dist"/vexilo-import_*.deb)
if ((${#debs[@]} == 0)); then
  echo "no package in $dist (scripts/package makes it): skipped"
  exit 77
fi
deb=$(package_deb vexilo-import)
window_deb=$(package_deb vexilo-import-window)
trials_deb=$(package_deb vexilo-import-trials)
all_debs=("$deb" "$window_deb" "$trials_deb")
echo "packages: ${all_debs[*]}"

# The inner half of the checks that install with dpkg: a mount namespace of
# their own (see in_own_root).
if [[ $check == *-inside ]]; then
  work=$3
else
  work=$(mktemp -d /tmp/vexilo-package-test-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  # The store machine that has all three packages (dpkg installs its own
  # for the install, upgrade and exporter checks).
  root=$work/root
  if [[ $check != upgrade && $check != exporter ]]; then
    for package in "${all_debs[@]}"; do dpkg-deb -x "$package" "$root"; done
  fi
fi

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# "ok" for what was checked since the last pass, when none of it failed.
checked_failures=0
pass() {
  ((failures == checked_failures)) && echo "ok: $*"
  checked_failures=$failures
}

# Where a path of the package lies: the unit directory is /lib/systemd/system
# on some releases and /usr/lib/systemd/system on others.
unit_dir() {
  local dir
  for dir in "$root/lib/systemd/system" "$root/usr/lib/systemd/system"; do
    [[ -d $dir ]] && { echo "$dir"; return; }
  done
  echo "$root/lib/systemd/system"
}

check_programs() {
  local path
  for path in usr/bin/vexilo-import usr/libexec/vexilo/vexilo-import-window usr/libexec/vexilo/vexilo-import-dialog \
              usr/bin/pos-host usr/bin/invdb usr/bin/StockPost.exe; do
    [[ -x $root/$path ]] || fail "$path is not in the package as a program"
  done
  for path in etc/default/vexilo-import usr/share/bash-completion/completions/vexilo-import \
              usr/share/applications/vexilo-import.desktop usr/share/icons/hicolor/scalable/apps/vexilo-import.svg \
              usr/lib/sysusers.d/vexilo-import.conf usr/lib/tmpfiles.d/vexilo-import.conf; do
    [[ -f $root/$path ]] || fail "$path is not in the package"
  done
  # The icon in every size a desktop asks for, each the size its folder says.
  local size png
  for size in 16 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/vexilo-import.png
    [[ -f $png ]] || fail "the ${size}x${size} icon is not in the package"
    [[ $(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n') == "$(printf '%08x%08x' "$size" "$size")" ]] ||
      fail "the ${size}x${size} icon is not ${size} pixels square"
  done

  # The version the program reports is the package's (less its Debian revision).
  local version reported
  version=$(dpkg-deb -f "$deb" Version)
  version=${version%%-*}
  reported=$("$root/usr/bin/vexilo-import" --version) || fail "vexilo-import --version ended with $?"
  [[ $reported == "vexilo-import $version" ]] || fail "--version says \"$reported\", the package is $version"
  pass "--version: $reported"

  # An unattended EXE run on a temporary store, this machine's: the file is
  # installed into the POS directory, kept in EXEmnt and gone from Inbound.
  local store=$work/store status=0
  mkdir -p "$store/C/Store/Inbound" "$store/C/POS"
  printf '#!/bin/sh\necho "till utility 3.1"\n' >"$store/C/Store/Inbound/TILLUTIL.EXE"
  (cd "$store/C/POS" &&
    VEXILO_ROOT=$store VEXILO_COMPUTERNAME=packagetest VEXILO_LOCK_WAIT_MS=0 VEXILO_SETTINGS_FILE= \
      "$root/usr/bin/vexilo-import" packagetest EXE >"$work/run.out" 2>"$work/run.err") || status=$?
  [[ $status -eq 0 ]] || fail "the unattended EXE run ended with $status: $(cat "$work/run.err")"
  [[ -s $work/run.err ]] && fail "the unattended EXE run wrote on standard error: $(cat "$work/run.err")"
  cmp -s <(printf '#!/bin/sh\necho "till utility 3.1"\n') "$store/C/POS/TILLUTIL.EXE" ||
    fail "TILLUTIL.EXE was not installed into the POS directory"
  [[ -f $store/C/Store/EXEmnt/TILLUTIL.EXE ]] || fail "TILLUTIL.EXE was not kept in EXEmnt"
  [[ -e $store/C/Store/Inbound/TILLUTIL.EXE ]] && fail "TILLUTIL.EXE is still in Inbound"
  pass "unattended EXE run: $(cat "$work/run.out")"

  # Without a kind switch the importer becomes the window program, which it
  # finds in ../libexec/vexilo/: drawn off screen into a file and ended. No
  # host listens on port 1, so the link's refusal goes to standard error.
  status=0
  (cd "$store/C/POS" &&
    VEXILO_ROOT=$store VEXILO_COMPUTERNAME=packagetest VEXILO_HOST_PORT=1 QT_QPA_PLATFORM=offscreen VEXILO_SETTINGS_FILE= \
      VEXILO_SCREENSHOT="$work/window.png" "$root/usr/bin/vexilo-import" packagetest >/dev/null 2>"$work/window.err") ||
    status=$?
  [[ $status -eq 0 ]] || fail "the dialog ended with $status: $(cat "$work/window.err")"
  [[ -s $work/window.png ]] || fail "the dialog drew no window"
  grep -q "cannot be started" "$work/window.err" && fail "the window program was not found: $(cat "$work/window.err")"
  pass "the dialog's program starts from the package's libexec directory"

  sh -n "$root/usr/libexec/vexilo/vexilo-import-dialog" || fail "the dialog launcher is not a sound shell script"
  grep -qx 'umask 0007' "$root/usr/libexec/vexilo/vexilo-import-dialog" ||
    fail "the dialog launcher does not set the umask 0007 the store's group needs"

  # The program, the tmpfiles rules and the path unit spell the store's
  # directories alike (the path unit watches the Inbound the program uses).
  local fresh=$work/fresh
  mkdir -p "$fresh"
  (cd "$fresh" && VEXILO_ROOT=$fresh VEXILO_COMPUTERNAME=packagetest VEXILO_SETTINGS_FILE= \
    "$root/usr/bin/vexilo-import" packagetest EXE >/dev/null 2>&1) || true
  local made_by_program made_by_tmpfiles watched
  made_by_program=$(cd "$fresh/C/Store" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort | tr '\n' ' ')
  made_by_tmpfiles=$(awk '$1 == "d" && $2 ~ "/C/Store/" {n = split($2, p, "/"); print p[n]}' \
    "$root/usr/lib/tmpfiles.d/vexilo-import.conf" | sort | tr '\n' ' ')
  watched=$(sed -n 's#^PathChanged=.*/C/Store/##p' "$(unit_dir)/vexilo-import.path")
  [[ $made_by_program == "$made_by_tmpfiles" && " $made_by_program" == *" $watched "* ]] ||
    fail "the store's directories: the program makes $made_by_program, tmpfiles $made_by_tmpfiles, the path unit watches $watched"
  pass "the program, tmpfiles and the path unit name the store's directories alike"

  # The headless package alone, as on a store server: the unattended run
  # works, and asked for the dialog the importer names the package it needs.
  local alone=$work/alone
  dpkg-deb -x "$deb" "$alone"
  rm -rf "$store" && mkdir -p "$store/C/Store/Inbound" "$store/C/POS"
  printf 'x' >"$store/C/Store/Inbound/TILLUTIL.EXE"
  status=0
  (cd "$store/C/POS" && VEXILO_ROOT=$store VEXILO_COMPUTERNAME=packagetest VEXILO_SETTINGS_FILE= \
    "$alone/usr/bin/vexilo-import" packagetest EXE >/dev/null 2>"$work/alone.err") || status=$?
  [[ $status -eq 0 && -f $store/C/POS/TILLUTIL.EXE ]] ||
    fail "the importer without the window package did not apply the file ($status): $(cat "$work/alone.err")"
  status=0
  (cd "$store/C/POS" && VEXILO_ROOT=$store VEXILO_COMPUTERNAME=packagetest VEXILO_SETTINGS_FILE= \
    QT_QPA_PLATFORM=offscreen "$alone/usr/bin/vexilo-import" packagetest >/dev/null 2>"$work/alone.err") || status=$?
  [[ $status -eq 2 ]] && grep -q "install the package vexilo-import-window" "$work/alone.err" ||
    fail "the importer without the window package does not say what the dialog needs ($status): $(cat "$work/alone.err")"
  pass "the importer without the window package"
}

check_split() {
  local package
  for package in "${all_debs[@]}"; do
    printf '%s  %s kB installed\n  Depends: %s\n' "$(dpkg-deb -f "$package" Package)" \
      "$(dpkg-deb -f "$package" Installed-Size)" "$(dpkg-deb -f "$package" Depends)"
  done
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -qiE 'qt|libgl|libx|mesa' <<<"$depends" && fail "vexilo-import depends on graphical libraries: $depends"
  # What the package's programs link, not only what it says.
  local program
  for program in usr/bin/vexilo-import usr/bin/invdb; do
    [[ -x $root/$program ]] || { fail "$program is not in the packages"; continue; }
    objdump -p "$root/$program" | grep NEEDED | grep -qiE 'qt|libGL|libX' &&
      fail "$program links graphical libraries"
  done

  # Where each file goes: the headless package has no window, no trial host
  # and no stock tool; the others have theirs.
  local -A expected=(
    [vexilo-import]="usr/bin/vexilo-import usr/bin/invdb usr/share/man/man1/vexilo-import.1.gz
      usr/share/man/man1/invdb.1.gz usr/share/bash-completion/completions/vexilo-import
      usr/share/bash-completion/completions/invdb etc/default/vexilo-import
      usr/lib/tmpfiles.d/vexilo-import.conf usr/lib/sysusers.d/vexilo-import.conf
      usr/share/doc/vexilo-import/README.Debian usr/share/doc/vexilo-import/NEWS.Debian.gz
      usr/share/doc/vexilo-import/examples/vexilo-import.rules.yml"
    [vexilo-import-window]="usr/libexec/vexilo/vexilo-import-window usr/libexec/vexilo/vexilo-import-dialog
      usr/share/applications/vexilo-import.desktop usr/share/icons/hicolor/scalable/apps/vexilo-import.svg"
    [vexilo-import-trials]="usr/bin/pos-host usr/bin/StockPost.exe usr/share/man/man1/pos-host.1.gz
      usr/share/man/man1/StockPost.exe.1.gz usr/share/bash-completion/completions/pos-host
      usr/share/bash-completion/completions/StockPost.exe"
  )
  local -A owner=()
  local path name
  for package in "${all_debs[@]}"; do
    name=$(dpkg-deb -f "$package" Package)
    dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $6}' | sed 's#^\./##' >"$work/$name.files"
    for path in ${expected[$name]}; do
      grep -qx "$path" "$work/$name.files" || fail "$path is not in $name"
    done
    while read -r path; do
      [[ $path == usr/share/doc/* ]] && continue
      [[ -n ${owner[$path]:-} ]] && fail "$path is in both ${owner[$path]} and $name"
      owner[$path]=$name
    done <"$work/$name.files"
  done
  grep -E 'usr/libexec|usr/share/applications|usr/share/icons|pos-host|StockPost' "$work/vexilo-import.files" &&
    fail "vexilo-import holds what belongs to the window or the trials"
  grep -qE "^vexilo-import \(= $(dpkg-deb -f "$deb" Version)\)" <<<"$(dpkg-deb -f "$window_deb" Depends)" ||
    fail "vexilo-import-window does not depend on this vexilo-import: $(dpkg-deb -f "$window_deb" Depends)"
  pass "the packages are split: the importer without Qt, the window, the trials"
}

check_units() {
  local units
  units=$(unit_dir)
  local unit
  for unit in vexilo-import.service vexilo-import.path vexilo-import.timer; do
    [[ -f $units/$unit ]] || fail "$unit is not in the package"
  done
  # Verified as copies that name the unpacked program (systemd-analyze checks
  # that ExecStart= can be run) and with the package's pages on MANPATH (it
  # checks that Documentation= names a page that exists).
  mkdir -p "$work/units"
  for unit in vexilo-import.service vexilo-import.path vexilo-import.timer; do
    sed "s#=/usr/bin/vexilo-import#=$root/usr/bin/vexilo-import#" "$units/$unit" >"$work/units/$unit"
  done
  if MANPATH=$root/usr/share/man systemd-analyze verify \
       "$work/units/vexilo-import.service" "$work/units/vexilo-import.path" "$work/units/vexilo-import.timer" \
       >"$work/verify.out" 2>&1 && ! [[ -s $work/verify.out ]]; then
    pass "systemd-analyze verify"
  else
    fail "systemd-analyze verify: $(cat "$work/verify.out")"
  fi

  # The sandbox: systemd's own measure, offline (no manager needed).
  local exposure
  exposure=$(systemd-analyze security --offline=true --no-pager "$work/units/vexilo-import.service" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  if [[ -n $exposure ]] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }'; then
    pass "sandbox exposure $exposure"
  else
    fail "the service's sandbox exposure is ${exposure:-unknown}, not at most 2.0"
  fi
  check_system_calls "$units/vexilo-import.service"

  # Installing makes the account before the tree that belongs to it.
  dpkg-deb -e "$deb" "$work/control"
  local sysusers_line tmpfiles_line
  sysusers_line=$(grep -n 'systemd-sysusers' "$work/control/postinst" | head -n 1 | cut -d: -f1)
  tmpfiles_line=$(grep -n 'systemd-tmpfiles' "$work/control/postinst" | head -n 1 | cut -d: -f1)
  if [[ -n $sysusers_line && -n $tmpfiles_line && $sysusers_line -lt $tmpfiles_line ]]; then
    pass "postinst makes the account, then the store tree"
  else
    fail "postinst does not run systemd-sysusers before systemd-tmpfiles"
  fi

  # The account and the store tree, made in a root of their own.
  if [[ $(id -u) -ne 0 ]]; then
    echo "not root: the account and the store tree are not made here"
    return
  fi
  # With --root both read only the files inside that root.
  local system=$work/system
  mkdir -p "$system/etc" "$system/usr/lib/sysusers.d" "$system/usr/lib/tmpfiles.d"
  cp "$root/usr/lib/sysusers.d/vexilo-import.conf" "$system/usr/lib/sysusers.d/"
  cp "$root/usr/lib/tmpfiles.d/vexilo-import.conf" "$system/usr/lib/tmpfiles.d/"
  systemd-sysusers --root="$system" >"$work/sysusers.out" 2>&1 ||
    fail "systemd-sysusers refused the package's account: $(cat "$work/sysusers.out")"
  grep -q '^vexilo:' "$system/etc/passwd" || fail "sysusers made no account vexilo"
  systemd-tmpfiles --root="$system" --create >"$work/tmpfiles.out" 2>&1 ||
    fail "systemd-tmpfiles refused the package's store tree: $(cat "$work/tmpfiles.out")"
  local group
  group=$(awk -F: '$1 == "vexilo" {print $3}' "$system/etc/group")
  local dir
  for dir in . C C/POS C/Store C/Store/Inbound C/Store/PLUmnt C/Store/BINmnt C/Store/EXEmnt C/Store/GIVmnt \
             C/Store/FDSmnt C/Store/EXPmnt C/Store/PLMmnt C/Store/ALLmnt; do
    local made=$system/var/lib/vexilo/$dir
    [[ -d $made ]] || { fail "tmpfiles did not make $dir"; continue; }
    [[ $(stat -c %a "$made") == 2770 ]] || fail "$dir has mode $(stat -c %a "$made"), not 2770"
    [[ $(stat -c %g "$made") == "$group" ]] || fail "$dir does not belong to the group vexilo"
  done
  local file
  for file in C/Store/vexilo.lock C/Store/vexilo-journal.jsonl C/POS/StockPost.journal; do
    [[ $(stat -c %a "$system/var/lib/vexilo/$file" 2>/dev/null) == 660 &&
       $(stat -c %g "$system/var/lib/vexilo/$file") == "$group" ]] || fail "$file is not made writable for the group"
  done
  # The metrics: a directory the group writes and every account reads.
  [[ $(stat -c %a "$system/var/lib/vexilo-metrics" 2>/dev/null) == 2775 &&
     $(stat -c %a "$system/var/lib/vexilo-metrics/vexilo_import.prom") == 644 ]] ||
    fail "tmpfiles does not make the metrics readable for every account"
  # A journal an operator's account made its own (umask 022) is given back
  # to the group at the next boot or upgrade.
  chmod 0644 "$system/var/lib/vexilo/C/POS/StockPost.journal"
  chown 0:0 "$system/var/lib/vexilo/C/POS/StockPost.journal"
  systemd-tmpfiles --root="$system" --create >/dev/null 2>&1 || true
  [[ $(stat -c %a:%g "$system/var/lib/vexilo/C/POS/StockPost.journal") == "660:$group" ]] ||
    fail "tmpfiles does not give StockPost.journal back to the group"
  pass "sysusers and tmpfiles make the account and the store tree"
}

# Every system call an unattended run makes (traced with strace) is one the
# service's SystemCallFilter= allows: a call the filter refused would fail
# with EPERM in the service only.
# The system calls of the groups and calls given, groups within groups
# followed (systemd's table of groups read once).
declare -A syscall_groups=()
syscall_names() {
  if ((${#syscall_groups[@]} == 0)); then
    local line group=""
    while read -r line; do
      case $line in
        "" | "#"*) ;;
        @*) if [[ -z $group ]]; then group=$line; else syscall_groups[$group]+="$line "; fi ;;
        *) [[ -n $group ]] && syscall_groups[$group]+="$line " ;;
      esac
      [[ -z $line ]] && group=""
    done < <(systemd-analyze syscall-filter --no-pager 2>/dev/null)
  fi
  local item
  for item in "$@"; do
    if [[ $item == @* ]]; then
      # shellcheck disable=SC2086
      syscall_names ${syscall_groups[$item]}
    else
      printf '%s ' "$item"
    fi
  done
}

check_system_calls() {
  local unit=$1
  if ! command -v strace >/dev/null || ! strace -f -o /dev/null true 2>/dev/null; then
    echo "strace cannot trace here: the system calls of a run are not checked"
    return
  fi
  local allowed=" " denied=" " line
  while read -r line; do
    if [[ $line == SystemCallFilter=~* ]]; then
      denied+="$(syscall_names ${line#SystemCallFilter=~}) "
    else
      allowed+="$(syscall_names ${line#SystemCallFilter=}) "
    fi
  done < <(grep '^SystemCallFilter=' "$unit")
  # An EXE file, a GIV file (the host link: refused on port 1) and an FDS
  # file (the stock tool the run starts is traced too).
  local store=$work/traced
  mkdir -p "$store/C/Store/Inbound" "$store/C/POS"
  printf 'x' >"$store/C/Store/Inbound/TILLUTIL.EXE"
  printf 'Item number,Description,Location,Purchase units\n1001,BURGER,FREEZER,CASE\n' \
    >"$store/C/Store/Inbound/FDS_Maintenance.csv"
  printf 'header line long enough for the reader\n' >"$store/C/Store/Inbound/GIV_Maintenance.001"
  (cd "$store/C/POS" && umask 0007 && PATH=$root/usr/bin:$PATH VEXILO_ROOT=$store VEXILO_COMPUTERNAME=packagetest \
    VEXILO_SETTINGS_FILE= VEXILO_METRICS_DIR=$store VEXILO_HOST_PORT=1 strace -f -qq -o "$work/calls" \
    "$root/usr/bin/vexilo-import" packagetest EXE GIV FDS >/dev/null 2>&1) || true
  grep -q 'connect(' "$work/calls" && grep -q 'execve(.*StockPost' "$work/calls" ||
    fail "the traced run did not reach the host link and the stock tool"
  local call refused=""
  for call in $(sed -n 's/^[0-9]* *\([a-z_0-9]*\)(.*/\1/p' "$work/calls" | sort -u); do
    [[ $allowed == *" $call "* && $denied != *" $call "* ]] || refused+=" $call"
  done
  if [[ -z $refused ]]; then
    pass "every system call of a run is allowed by the service's filter"
  else
    fail "the service's filter refuses system calls a run makes:$refused"
  fi
}

check_pages() {
  local page out
  for page in vexilo-import pos-host invdb StockPost.exe; do
    local file=$root/usr/share/man/man1/$page.1.gz
    [[ -f $file ]] || { fail "no manual page $page(1)"; continue; }
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$file" 2>&1 >/dev/null)
    [[ -z $out ]] || fail "$page(1) renders with warnings: $out"
  done
  # Every long option a program's usage names is described in its page.
  local program text option
  for program in vexilo-import pos-host invdb StockPost.exe; do
    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/$program.1.gz" 2>/dev/null)
    for option in $("$root/usr/bin/$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      grep -q -- "$option" <<<"$text" || fail "$program --help names $option, its page does not"
    done
  done
  pass "manual pages"
}

check_completion() {
  local completions=$root/usr/share/bash-completion/completions program
  for program in vexilo-import invdb pos-host StockPost.exe; do
    [[ -f $completions/$program ]] || fail "no bash completion for $program"
  done
  # Copies that read the settings file of this test, not this machine's.
  printf 'VEXILO_HOST="STORE7"\n' >"$work/default"
  mkdir -p "$work/completions" "$work/dir/sub"
  for program in vexilo-import invdb pos-host StockPost.exe; do
    sed "s#/etc/default/vexilo-import#$work/default#g" "$completions/$program" >"$work/completions/$program"
  done
  # Each case: this machine's name | the words typed (the last one being
  # completed) | what is offered. The host of the settings file and this
  # machine's name are offered once each, and only names the importer takes
  # as a host (3 to 31 characters).
  local cases=(
    "packagetest|vexilo-import ''|STORE7 packagetest"
    "STORE7|vexilo-import ''|STORE7"
    "ab|vexilo-import ''|STORE7"
    "packagetest|vexilo-import pack|packagetest"
    "packagetest|vexilo-import STORE7 ''|FDN PRS EXE GIV FDS EXP PLM"
    "packagetest|vexilo-import STORE7 FDN EXE ''|PRS GIV FDS EXP PLM"
    "packagetest|vexilo-import STORE7 FDN G|GIV"
    "packagetest|vexilo-import --json STORE7 PLM ''|FDN PRS EXE GIV FDS EXP"
    "packagetest|vexilo-import --st|--status"
    "packagetest|vexilo-import --pl|--plan"
    "packagetest|vexilo-import STORE7 FDN --plan ''|PRS EXE GIV FDS EXP PLM"
    "packagetest|vexilo-import --status ''|STORE7 packagetest"
    "packagetest|vexilo-import --status STORE7 ''|"
    "packagetest|vexilo-import --version ''|"
    "-|invdb ''|create list show check --help --version"
    "-|invdb ch|check"
    "-|invdb list -|-C --dir --live"
    "-|invdb create --k|--key-length"
    "-|invdb check -C $work/di|$work/dir"
    "-|pos-host --st|--store"
    "-|pos-host --port ''|"
    "-|StockPost.exe ''|INV-R --help"
    "-|StockPost.exe INV-R ''|FDS"
    "-|StockPost.exe INV-R FDS ''|"
  )
  local case rest own words expected offered
  for case in "${cases[@]}"; do
    own=${case%%|*}
    rest=${case#*|}
    words=${rest%%|*}
    expected=${rest#*|}
    program=${words%% *}
    # A shell without bash-completion's helpers: each file stands on its own.
    offered=$(VEXILO_COMPUTERNAME=$own bash --norc --noprofile -c '
      source "$1"; eval "COMP_WORDS=($2)"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      $(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p"); echo "${COMPREPLY[*]}"' \
      completion "$work/completions/$program" "$words" 2>&1)
    [[ $offered == "$expected" ]] || fail "completing \"$words\" (this machine $own) offers \"$offered\", not \"$expected\""
  done
  pass "bash completion"
}

check_lintian() {
  if lintian --pedantic --fail-on error,warning --tag-display-limit 0 "${all_debs[@]}" >"$work/lintian.out" 2>&1; then
    pass "lintian --pedantic: no errors, no warnings"
    sed 's/^/  /' "$work/lintian.out"
  else
    fail "lintian: $(cat "$work/lintian.out")"
  fi
}

check_alerts() {
  local examples=$root/usr/share/doc/vexilo-import/examples
  local out
  out=$(cd "$examples" && promtool check rules vexilo-import.rules.yml 2>&1) ||
    fail "promtool check rules: $out"
  out=$(cd "$examples" && promtool test rules vexilo-import.rules.test.yml 2>&1) ||
    fail "promtool test rules: $out"
  # The rules name only metrics the importer writes (or the exporter's own).
  local metric
  for metric in $(grep -o 'vexilo_import_[a-z_]*' "$examples/vexilo-import.rules.yml" | sort -u); do
    [[ $metric == vexilo_import_rules ]] && continue
    grep -qa "$metric" "$root/usr/bin/vexilo-import" || fail "the rules use $metric, which the importer never writes"
  done
  pass "the alert rules pass promtool's check and their tests"
}

# --- Installing with dpkg -------------------------------------------------
#
# dpkg --root installs into a root of its own and runs the maintainer
# scripts chrooted there: the root is this machine's /usr under an overlay
# that takes what the packages install, with an /etc, /var and /run of its
# own, made in a mount namespace of the test's (unshare), so that nothing of
# this machine changes. /run/systemd/system
# tells the scripts that systemd runs; the systemctl they find first on PATH
# is a stand-in that records its calls and keeps the units' states, and
# starting vexilo-import.service runs the unit's ExecStart= as the unit
# says (account, umask, working directory, settings).

in_own_root() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "not root: dpkg cannot install into a root of its own here: skipped"
    exit 77
  fi
  unshare --mount --propagation private "$BASH" "$0" "$dist" "$1-inside" "$work"
}

make_own_root() {
  sys=$work/sys
  mkdir -p "$sys"/{usr,etc,tmp,proc,dev,run/systemd/system,standin/state/enabled,standin/state/active}
  mkdir -p "$sys"/var/lib/dpkg/{info,updates,triggers} "$sys"/var/lib/systemd "$sys"/etc/systemd/system
  chmod 1777 "$sys/tmp"
  touch "$sys"/var/lib/dpkg/{status,available}
  # This machine's /usr beneath, what the packages install above it.
  mkdir -p "$work/usr-upper" "$work/usr-work"
  mount -t overlay overlay -o "lowerdir=/usr,upperdir=$work/usr-upper,workdir=$work/usr-work" "$sys/usr"
  local link
  for link in bin sbin lib lib64; do [[ -L /$link ]] && ln -s "$(readlink "/$link")" "$sys/$link"; done
  touch "$sys/dev/null" && mount --bind /dev/null "$sys/dev/null"
  mount -t proc proc "$sys/proc"
  printf 'root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n' >"$sys/etc/passwd"
  printf 'root:x:0:\nnogroup:x:65534:\n' >"$sys/etc/group"
  printf 'root:*:19000:0:99999:7:::\n' >"$sys/etc/shadow"
  printf 'root:*::\n' >"$sys/etc/gshadow"
  cp /etc/nsswitch.conf /etc/ld.so.cache "$sys/etc/" 2>/dev/null || true
  # A policy-rc.d of this machine that forbids starting services (as in
  # containers) would keep deb-systemd-invoke from the stand-in.
  if [[ -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 0\n' >"$work/policy-rc.d" && chmod +x "$work/policy-rc.d"
    mount --bind "$work/policy-rc.d" "$sys/usr/sbin/policy-rc.d"
  fi
  cat >"$sys/standin/systemctl" <<'STANDIN'
#!/bin/bash
# A stand-in for systemctl: records each call and keeps which units are
# enabled and active; starting the service runs its ExecStart=.
state=/standin/state
echo "systemctl $*" >>/standin/calls
words=()
for word in "$@"; do
  case $word in --system | --quiet | -q | --no-block | --no-reload | --) ;; *) words+=("$word") ;; esac
done
action=${words[0]}
units=("${words[@]:1}")
run_service() {
  local unit=/lib/systemd/system/vexilo-import.service
  [[ -f $unit ]] || unit=/usr/lib/systemd/system/vexilo-import.service
  value() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
  local status=0
  (
    set -a
    # shellcheck disable=SC1090
    . "$(value EnvironmentFile | sed 's/^-//')"
    eval "export $(value Environment)"
    set +a
    # AmbientCapabilities=CAP_LEASE: the writer check's leases on files of
    # other accounts.
    local caps="" cap
    for cap in $(value AmbientCapabilities); do
      cap=${cap#CAP_}
      caps+=",+${cap,,}"
    done
    caps=${caps#,}
    cd "$(value WorkingDirectory)" && umask "$(value UMask)" &&
      eval "exec setpriv --reuid=$(value User) --regid=$(value Group) --init-groups \
        ${caps:+--inh-caps=$caps --ambient-caps=$caps} $(value ExecStart)"
  ) >>/standin/service.log 2>&1 || status=$?
  echo "vexilo-import.service ended with $status" >>/standin/service.log
}
case $action in
  daemon-reload) ;;
  is-enabled) [[ -e $state/enabled/${units[0]} ]] && { echo enabled; exit 0; }; echo disabled; exit 1 ;;
  is-active) [[ -e $state/active/${units[0]} ]] && { echo active; exit 0; }; echo inactive; exit 3 ;;
  enable) for unit in "${units[@]}"; do touch "$state/enabled/$unit"; done ;;
  disable) for unit in "${units[@]}"; do rm -f "$state/enabled/$unit"; done ;;
  stop) for unit in "${units[@]}"; do rm -f "$state/active/$unit"; done ;;
  start | restart | try-restart)
    for unit in "${units[@]}"; do
      [[ $action == try-restart && ! -e $state/active/$unit ]] && continue
      if [[ $unit == vexilo-import.service ]]; then
        run_service  # a oneshot service is active only while it runs
      else
        touch "$state/active/$unit"
      fi
    done
    ;;
  *) echo "stand-in systemctl: $action is not known here" >&2; exit 1 ;;
esac
STANDIN
  chmod +x "$sys/standin/systemctl"
  export PATH=/standin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
}

# dpkg on the own root; what it says goes to $work/dpkg.log.
own_dpkg() {
  # (unsafe-io: no syncs, the root is thrown away afterwards.)
  dpkg --root="$sys" --force-depends --force-confold --force-unsafe-io "$@" >>"$work/dpkg.log" 2>&1 || {
    fail "dpkg $*: $(tail -n 20 "$work/dpkg.log")"
    return 1
  }
}

calls() { cat "$sys/standin/calls" 2>/dev/null; }
in_root() { chroot "$sys" "$@"; }
# The version after this one: the same package, its version one step on.
next_version_of() {
  local from=$1 to=$2 version
  dpkg-deb -R "$from" "$work/next"
  version=$(dpkg-deb -f "$from" Version)
  sed -i "s/^Version: .*/Version: $version+upgradetest1/" "$work/next/DEBIAN/control"
  dpkg-deb -b -Znone "$work/next" "$to" >/dev/null
  rm -rf "$work/next"
}

check_upgrade() { in_own_root upgrade; }

check_upgrade-inside() {
  make_own_root
  # The exporter is on this machine: its textfile directory is there.
  mkdir -p "$sys/var/lib/prometheus/node-exporter"
  local next=$work/vexilo-import_next.deb
  next_version_of "$deb" "$next"

  # A fresh install: the account and the tree, and nothing started.
  own_dpkg -i "$deb" || return
  grep -q '^vexilo:' "$sys/etc/passwd" || fail "the install made no account vexilo"
  [[ -d $sys/var/lib/vexilo/C/Store/Inbound ]] || fail "the install made no store tree"
  calls | grep -qE ' (start|restart|try-restart|enable) ' && fail "a fresh install started or enabled units: $(calls)"
  [[ -z $(ls "$sys/standin/state/active") ]] || fail "a fresh install left units running: $(ls "$sys/standin/state/active")"
  [[ $(readlink "$sys/var/lib/prometheus/node-exporter/vexilo_import.prom") == /var/lib/vexilo-metrics/vexilo_import.prom ]] ||
    fail "the install did not link the metrics into the exporter's directory"
  pass "a fresh install starts nothing"

  # The administrator sets the host and enables the units.
  sed -i 's/^VEXILO_HOST=.*/VEXILO_HOST=upgradetest/; s/^VEXILO_KINDS=.*/VEXILO_KINDS="EXE"/' "$sys/etc/default/vexilo-import"
  printf 'VEXILO_COMPUTERNAME=upgradetest\n' >>"$sys/etc/default/vexilo-import"
  in_root systemctl enable vexilo-import.path vexilo-import.timer
  in_root systemctl start vexilo-import.path vexilo-import.timer
  # A file arrives while the package is upgraded: it waits in Inbound.
  printf '#!/bin/sh\necho "till utility 3.2"\n' >"$sys/var/lib/vexilo/C/Store/Inbound/TILLUTIL.EXE"
  : >"$sys/standin/calls"

  own_dpkg -i "$next" || return
  local made
  made=$(calls)
  grep -q 'daemon-reload' <<<"$made" || fail "the upgrade did no daemon-reload: $made"
  grep -qE 'try-restart .*vexilo-import.path' <<<"$made" && grep -qE 'try-restart .*vexilo-import.timer' <<<"$made" ||
    fail "the upgrade did not restart the path unit and the timer: $made"
  grep -qE ' stop ' <<<"$made" && fail "the upgrade stopped units: $made"
  [[ -e $sys/standin/state/active/vexilo-import.path && -e $sys/standin/state/active/vexilo-import.timer ]] ||
    fail "after the upgrade the path unit and the timer are not running"
  [[ $(dpkg-query --root="$sys" -W -f='${Version}' vexilo-import) == *+upgradetest1 ]] ||
    fail "the upgrade did not install the next version"
  grep -q '^VEXILO_HOST=upgradetest' "$sys/etc/default/vexilo-import" || fail "the upgrade lost the administrator's settings"
  pass "the upgrade restarts the units that ran: $(tr '\n' ';' <<<"$made")"

  # The timer's next run (started as the timer would): the file that
  # arrived during the upgrade is applied by the new program.
  in_root systemctl start vexilo-import.service
  local store=$sys/var/lib/vexilo
  grep -q 'vexilo-import.service ended with 0' "$sys/standin/service.log" ||
    fail "the run after the upgrade failed: $(cat "$sys/standin/service.log")"
  [[ -f $store/C/POS/TILLUTIL.EXE && -f $store/C/Store/EXEmnt/TILLUTIL.EXE && ! -e $store/C/Store/Inbound/TILLUTIL.EXE ]] ||
    fail "the file that waited during the upgrade was not applied: $(cat "$sys/standin/service.log")"
  local group
  group=$(awk -F: '$1 == "vexilo" {print $3}' "$sys/etc/group")
  [[ $(stat -c %g "$store/C/POS/TILLUTIL.EXE") == "$group" && $(stat -c %a "$store/C/Store/vexilo-journal.jsonl") == 660 ]] ||
    fail "what the run made is not the store group's to write"
  [[ $(stat -c %a "$sys/var/lib/vexilo-metrics/vexilo_import.prom") == 644 ]] &&
    grep -q '^vexilo_import_exit_status 0' "$sys/var/lib/vexilo-metrics/vexilo_import.prom" ||
    fail "the run wrote no metrics every account can read"
  pass "the file that arrived during the upgrade is applied afterwards"

  # A remove stops what starts runs, then a run; the link to the metrics
  # goes, and the store stays, also on purge (which removes first).
  : >"$sys/standin/calls"
  own_dpkg --purge vexilo-import || return
  made=$(calls)
  grep -qE 'stop vexilo-import.path vexilo-import.timer' <<<"$made" && grep -qE 'stop vexilo-import.service' <<<"$made" ||
    fail "the remove did not stop the path unit, the timer and the service: $made"
  [[ -z $(ls "$sys/standin/state/active") ]] || fail "after the remove units still run: $(ls "$sys/standin/state/active")"
  [[ -e $sys/var/lib/prometheus/node-exporter/vexilo_import.prom || -L $sys/var/lib/prometheus/node-exporter/vexilo_import.prom ]] &&
    fail "the remove left the link to the metrics"
  [[ -f $store/C/Store/EXEmnt/TILLUTIL.EXE && -f $store/C/Store/vexilo-journal.jsonl ]] ||
    fail "the purge removed the store tree"
  [[ -e $sys/usr/bin/vexilo-import ]] && fail "the purge left the program"
  pass "remove stops the units; purge keeps the store: $(tr '\n' ';' <<<"$made")"
}

check_exporter() { in_own_root exporter; }

check_exporter-inside() {
  make_own_root
  # As Debian's exporter package leaves it: its textfile directory root's.
  install -d -m 0755 "$sys/var/lib/prometheus/node-exporter"
  own_dpkg -i "$deb" || return
  sed -i 's/^VEXILO_HOST=.*/VEXILO_HOST=exportertest/; s/^VEXILO_KINDS=.*/VEXILO_KINDS="EXE GIV"/' "$sys/etc/default/vexilo-import"
  printf 'VEXILO_COMPUTERNAME=exportertest\n' >>"$sys/etc/default/vexilo-import"

  # The exporter as its service runs it, as an account outside the group
  # vexilo, with the textfile collector alone, on a free local port.
  local port pid
  for port in $(shuf -i 20000-60000 -n 20); do
    ss -Hltn "sport = :$port" | grep -q . || break
  done
  in_root setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/prometheus-node-exporter \
    --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory=/var/lib/prometheus/node-exporter \
    --web.listen-address="127.0.0.1:$port" >"$work/exporter.log" 2>&1 &
  pid=$!
  scrape() {
    local i
    for i in $(seq 50); do
      # (The redirection of the group only: an exec's own would stay.)
      if { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
        printf 'GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n' >&3
        cat <&3
        exec 3<&-
        return 0
      fi
      sleep 0.1
    done
    return 1
  }
  local before after
  before=$(scrape) || fail "the exporter did not answer: $(cat "$work/exporter.log")"
  # Before the first run: nothing of the importer's, and no error.
  grep -q '^node_textfile_scrape_error 0' <<<"$before" ||
    fail "before the first run the exporter reports a scrape error: $(grep node_textfile <<<"$before")"

  # A run as the service makes it (a GIV file waits: the host is absent).
  printf 'x' >"$sys/var/lib/vexilo/C/Store/Inbound/TILLUTIL.EXE"
  printf 'header line long enough for the reader\n' >"$sys/var/lib/vexilo/C/Store/Inbound/GIV_Maintenance.001"
  VEXILO_HOST_PORT=1 in_root systemctl start vexilo-import.service
  after=$(scrape) || fail "the exporter did not answer after the run"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  grep -q '^node_textfile_scrape_error 0' <<<"$after" ||
    fail "the exporter could not read the importer's metrics: $(grep node_textfile <<<"$after") $(cat "$work/exporter.log")"
  local sample
  for sample in 'vexilo_import_exit_status 1' 'vexilo_import_files_applied{kind="EXE"} 1' \
                'vexilo_import_files_waiting{kind="GIV"} 1' 'vexilo_import_last_run_timestamp_seconds '; do
    grep -qF "$sample" <<<"$after" || fail "the exporter does not serve $sample: $(grep vexilo_ <<<"$after")"
  done
  pass "the node exporter scrapes the importer's metrics without a scrape error"
}

case $check in
  programs | split | units | pages | completion | upgrade | upgrade-inside | exporter | exporter-inside | alerts | lintian)
    "check_$check" ;;
  *) echo "usage: package_test.sh DIST programs|split|units|pages|completion|upgrade|exporter|alerts|lintian" >&2; exit 2 ;;
esac

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
