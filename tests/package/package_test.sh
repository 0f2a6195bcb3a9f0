#!/usr/bin/env bash
# The Debian package that scripts/package left in dist/, unpacked into a
# temporary root with dpkg-deb -x and checked from there, as a store machine
# would get it:
#
#   package_test.sh DIST programs   the unpacked importer's --version matches
#                                   the package, an unattended EXE run on a
#                                   temporary store applies the file, the
#                                   dialog's program is found where the
#                                   package puts it
#   package_test.sh DIST units      systemd-analyze verify on every unit; the
#                                   account and the store tree that sysusers
#                                   and tmpfiles make (as root)
#   package_test.sh DIST pages      every manual page renders without a
#                                   warning; every long option a program's
#                                   --help names is in its page
#   package_test.sh DIST completion the bash completion offers the host, then
#                                   the kind switches not given yet, and the
#                                   options
#   package_test.sh DIST lintian    lintian finds no error
#
# Exit status 77 (the test is skipped) when DIST holds no package.
set -euo pipefail

dist=$1
check=$2

shopt -s nullglob
debs=("$dist"/vexilo-import_*.deb)
if ((${#debs[@]} == 0)); then
  echo "no package in $dist (scripts/package makes it): skipped"
  exit 77
fi
if ((${#debs[@]} > 1)); then
  echo "more than one package in $dist: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "package: $deb"

work=$(mktemp -d /tmp/vexilo-package-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg-deb -x "$deb" "$root"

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
    VEXILO_ROOT=$store VEXILO_COMPUTERNAME=packagetest VEXILO_LOCK_WAIT_MS=0 \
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
    VEXILO_ROOT=$store VEXILO_COMPUTERNAME=packagetest VEXILO_HOST_PORT=1 QT_QPA_PLATFORM=offscreen \
      VEXILO_SCREENSHOT="$work/window.png" "$root/usr/bin/vexilo-import" packagetest >/dev/null 2>"$work/window.err") ||
    status=$?
  [[ $status -eq 0 ]] || fail "the dialog ended with $status: $(cat "$work/window.err")"
  [[ -s $work/window.png ]] || fail "the dialog drew no window"
  grep -q "cannot be started" "$work/window.err" && fail "the window program was not found: $(cat "$work/window.err")"
  pass "the dialog's program starts from the package's libexec directory"

  sh -n "$root/usr/libexec/vexilo/vexilo-import-dialog" || fail "the dialog launcher is not a sound shell script"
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
  for file in C/Store/vexilo.lock C/Store/vexilo-journal.jsonl; do
    [[ $(stat -c %a "$system/var/lib/vexilo/$file" 2>/dev/null) == 660 &&
       $(stat -c %g "$system/var/lib/vexilo/$file") == "$group" ]] || fail "$file is not made writable for the group"
  done
  pass "sysusers and tmpfiles make the account and the store tree"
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
  local packaged=$root/usr/share/bash-completion/completions/vexilo-import
  [[ -f $packaged ]] || { fail "no bash completion"; return; }
  # A copy that reads the settings file of this test, not this machine's.
  local file=$work/completion
  printf 'VEXILO_HOST="STORE7"\n' >"$work/default"
  sed "s#/etc/default/vexilo-import#$work/default#g" "$packaged" >"$file"
  # Each case: the words typed (the last one being completed) | what is offered.
  local cases=(
    "vexilo-import ''|STORE7 packagetest"
    "vexilo-import pack|packagetest"
    "vexilo-import STORE7 ''|FDN PRS EXE GIV FDS EXP PLM"
    "vexilo-import STORE7 FDN EXE ''|PRS GIV FDS EXP PLM"
    "vexilo-import STORE7 FDN G|GIV"
    "vexilo-import --json STORE7 PLM ''|FDN PRS EXE GIV FDS EXP"
    "vexilo-import --st|--status"
    "vexilo-import --pl|--plan"
    "vexilo-import STORE7 FDN --plan ''|PRS EXE GIV FDS EXP PLM"
    "vexilo-import --status ''|STORE7 packagetest"
    "vexilo-import --status STORE7 ''|"
    "vexilo-import --version ''|"
  )
  local case words expected offered
  for case in "${cases[@]}"; do
    words=${case%%|*}
    expected=${case#*|}
    # A shell without bash-completion's helpers: the file stands on its own.
    offered=$(VEXILO_COMPUTERNAME=packagetest bash --norc --noprofile -c '
      source "$1"; eval "COMP_WORDS=($2)"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      _vexilo_import; echo "${COMPREPLY[*]}"' completion "$file" "$words" 2>&1)
    [[ $offered == "$expected" ]] || fail "completing \"$words\" offers \"$offered\", not \"$expected\""
  done
  pass "bash completion"
}

check_lintian() {
  if lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1; then
    pass "lintian: no errors"
    sed 's/^/  /' "$work/lintian.out"
  else
    fail "lintian: $(cat "$work/lintian.out")"
  fi
}

case $check in
  programs | units | pages | completion | lintian) "check_$check" ;;
  *) echo "usage: package_test.sh DIST programs|units|pages|completion|lintian" >&2; exit 2 ;;
esac

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
