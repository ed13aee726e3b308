#!/usr/bin/env bash
# One table of real file-system cases for both classes, run natively through
# the core and under Wine through Vemra.dll by the same case driver. Each case
# sets up a directory, drives a translator through it and checks the outcome,
# the text, what is on disk afterwards, that the source is unchanged and that
# no file but ours was touched. A case that hangs is caught by ctest's
# time limit.
# usage: cases.sh native DRIVER EXAMPLES WORK
#        cases.sh wine   DRIVER EXAMPLES WORK WINE_RUN
set -uo pipefail
mode=$1 driver=$2 examples=$3 work=$4 wine_run=${5:-}
failures=0

# The rows that cannot hold on a volume (VEMRA_VOLUME, set by volume.sh),
# with the reason. Such a row's failures are reported as differences; a row
# listed here that holds after all is a failure, so the table stays true.
declare -A differs=()
for row in symbolic-link-at-the-temporary-name dangling-link-at-the-temporary-name zero-as-the-source; do
  differs[fat32:$row]="FAT keeps no symbolic links"
  differs[exfat:$row]="exFAT keeps no symbolic links"
done
for volume in fat32 exfat; do
  differs[$volume:hard-link-at-the-temporary-name]="a file has one name on $volume"
  differs[$volume:fifo-as-the-source]="$volume keeps no FIFOs"
  differs[$volume:fifo-at-the-temporary-name]="$volume keeps no FIFOs"
done
[[ $mode == native ]] || differs[exfat:private-source]="exFAT keeps no permission bits: exfat-fuse gives every file 0777 unless mounted with a umask"
# Rows of the native table only (under Wine the Unix mode is Wine's).
if [[ $mode == native ]]; then
  permission_rows="source-of-mode-600 source-of-mode-640 source-of-mode-444 source-of-mode-4755
    source-of-mode-2750 source-of-mode-1644 group-readable-source-member-no
    group-readable-source-member-yes read-only-directory"
  for row in source-of-mode-600 source-of-mode-640 source-of-mode-444 source-of-mode-4755 \
    source-of-mode-2750 source-of-mode-1644; do
    differs[exfat:$row]="exFAT keeps no permission bits: exfat-fuse gives every file 0777 unless mounted with a umask"
  done
  for row in $permission_rows; do
    for volume in fat32 exfat; do
      [[ -n ${differs[$volume:$row]:-} ]] || differs[$volume:$row]="$volume keeps no owners or permission bits: the mount options give every file the same"
    done
    differs[ntfs:$row]="NTFS-3G mounted without its permissions option gives every file root and 0777"
  done
  differs[fat32:sparse-source]="FAT keeps no holes, and fusefat cannot lengthen a file by truncating it"
fi
declare -A differed=()

fail() {
  local reason=${differs[${VEMRA_VOLUME:-}:$case_name]:-}
  if [[ -n $reason ]]; then
    echo "DIFFERS on $VEMRA_VOLUME: $case_name ($kind): $* ($reason)"
    differed[$case_name]=1
    return
  fi
  echo "FAIL: $case_name ($kind): $*"
  failures=$((failures + 1))
}

# The path as the translator is given it.
os_path() {
  if [[ $mode == native ]]; then printf '%s' "$1"; else printf 'Z:%s' "${1//\//\\}"; fi
}

# Runs the driver in a command substitution, where a failure cannot be
# counted: a driver that exits with anything but 0 (a crash at exit, a
# failed step) is written down in driver-failures and counted at the end.
drive() {
  local status=0
  if [[ $mode == native ]]; then
    "$driver" "$kind" "$@" || status=$?
  else
    "$wine_run" "$driver" "$kind" "$@" | tr -d '\r' || status=$?
  fi
  if [[ $status -ne 0 ]]; then
    echo "FAIL: $case_name ($kind): the driver exited with $status" >&2
    echo "$case_name ($kind)" >>"$work/driver-failures"
  fi
}

# expect_step OUTPUT "translate no 101 " "text fragment"
expect_step() {
  local output=$1 head=$2 fragment=${3:-}
  local line
  line=$(grep -F -- "$head" <<<"$output" | head -n 1)
  if [[ -z $line ]]; then
    fail "expected a step answering '$head', got: $output"
  elif [[ -n $fragment && $line != *"$fragment"* ]]; then
    fail "expected '$fragment' in: $line"
  fi
}

expect_names() {
  local dir=$1 got
  local want
  want=$(tr ' ' '\n' <<<"$2" | LC_ALL=C sort | tr '\n' ' ' | sed 's/^ *//; s/ $//')
  got=$(cd "$dir" && ls -A | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
  [[ $got == "$want" ]] || fail "in $(basename "$dir"): expected '$want', found '$got'"
}

expect_same() { cmp -s "$1" "$2" || fail "$(basename "$2") differs from $(basename "$1")"; }

new_case() {
  case_name=$1
  dir=$work/$kind/$case_name
  mkdir -p "$dir"
  cp "$examples/$kind.dat" "$dir/run.dat"
  cp "$dir/run.dat" "$work/$kind/original"
  printf 'a file that is not ours\n' >"$dir/victim.txt"
  cp "$dir/victim.txt" "$work/$kind/victim"
}

source_and_victim_intact() {
  expect_same "$work/$kind/original" "$dir/run.dat"
  expect_same "$work/$kind/victim" "$dir/victim.txt"
}

run_cases() {
  rm -rf "${work:?}/$kind"
  mkdir -p "$work/$kind"
  local out copy

  # The translated copy every successful case must produce.
  new_case plain
  out=$(drive translate "$(os_path "$dir/run.dat")")
  expect_step "$out" "translate yes $ok $(os_path "$dir/run.$suffix")"
  cp "$dir/run.$suffix" "$work/$kind/translated"
  cmp -s "$dir/run.dat" "$dir/run.$suffix" && fail "the copy equals the source"
  expect_names "$dir" "run.$suffix run.dat victim.txt"

  for link in symbolic hard dangling; do
    new_case "$link-link-at-the-temporary-name"
    case $link in
      symbolic) ln -s victim.txt "$dir/run.$suffix" ;;
      hard) ln "$dir/victim.txt" "$dir/run.$suffix" ;;
      dangling) mkdir "$dir/elsewhere" && ln -s elsewhere/target "$dir/run.$suffix" ;;
    esac 2>/dev/null || fail "cannot make a $link link here"
    out=$(drive translate "$(os_path "$dir/run.dat")" kill)
    expect_step "$out" "translate yes $ok "
    expect_step "$out" "kill $ok"
    source_and_victim_intact
    if [[ $link == dangling ]]; then
      expect_names "$dir" "elsewhere run.dat victim.txt"
      expect_names "$dir/elsewhere" ""
    else
      expect_names "$dir" "run.dat victim.txt"
    fi
    # And the copy itself, before KillTemp, is a new regular file of ours.
    out=$(drive translate "$(os_path "$dir/run.dat")")
    [[ -f $dir/run.$suffix && ! -L $dir/run.$suffix ]] || fail "the copy is not a regular file"
    expect_same "$work/$kind/translated" "$dir/run.$suffix"
  done

  for source in zero fifo directory; do
    new_case "$source-as-the-source"
    case $source in
      zero) ln -s /dev/zero "$dir/zero.dat" ;;
      fifo) mkfifo "$dir/fifo.dat" ;;
      directory) mkdir "$dir/directory.dat" ;;
    esac
    out=$(drive translate "$(os_path "$dir/$source.dat")")
    expect_step "$out" "translate no $translate_error " "not a regular file"
    expect_names "$dir" "$source.dat run.dat victim.txt"
  done

  for there in fifo directory; do
    new_case "$there-at-the-temporary-name"
    if [[ $there == fifo ]]; then mkfifo "$dir/run.$suffix"; else mkdir "$dir/run.$suffix"; fi
    out=$(drive translate "$(os_path "$dir/run.dat")")
    expect_step "$out" "translate no $translate_error " "not a regular file"
    source_and_victim_intact
    expect_names "$dir" "run.$suffix run.dat victim.txt"
    if [[ $there == fifo ]]; then
      [[ -p $dir/run.$suffix ]] || fail "the FIFO was replaced"
    else
      [[ -d $dir/run.$suffix ]] || fail "the directory was replaced"
    fi
  done

  # A host that changes its current directory before KillTemp: its own copy
  # goes, the file of the same name in the new directory stays.
  new_case relative-source-then-another-directory
  mkdir "$dir/other"
  printf 'decoy\n' >"$dir/other/run.$suffix"
  out=$(cd "$dir" && drive translate run.dat cd "$(os_path "$dir/other")" kill)
  expect_step "$out" "translate yes $ok run.$suffix"
  expect_step "$out" "kill $ok"
  expect_names "$dir" "other run.dat victim.txt"
  [[ $(cat "$dir/other/run.$suffix") == decoy ]] || fail "the decoy was changed"

  # A live copy that another program replaced is gone: KillTemp deletes
  # nothing, the file now at its name stays.
  new_case live-copy-replaced
  out=$(drive translate "$(os_path "$dir/run.dat")" \
    move "$(os_path "$dir/victim.txt")" "$(os_path "$dir/run.$suffix")" kill)
  expect_step "$out" "translate yes $ok "
  expect_step "$out" "kill $ok"
  expect_same "$work/$kind/victim" "$dir/run.$suffix"

  # The copy deleted by someone else and a new file written at its name (on
  # ext4 it may get the freed inode number): the new file is not ours.
  new_case new-file-at-the-name-of-a-deleted-copy
  out=$(drive translate "$(os_path "$dir/run.dat")" remove "$(os_path "$dir/run.$suffix")" \
    put "$(os_path "$dir/run.$suffix")" "host output" kill)
  expect_step "$out" "translate yes $ok "
  expect_step "$out" "kill $ok"
  [[ $(cat "$dir/run.$suffix" 2>/dev/null) == "host output" ]] || fail "the host's new file was deleted"
  source_and_victim_intact

  # Two translators of one class on one source: the later copy replaces the
  # earlier (under Wine too: the module holds no handle on its copy, which
  # could not be replaced while open); both KillTemps answer NoError and no
  # file is left.
  new_case two-translators-on-one-source
  out=$(drive translate "$(os_path "$dir/run.dat")" use 2 translate "$(os_path "$dir/run.dat")" \
    use 1 kill use 2 kill)
  [[ $(grep -c "^translate yes $ok " <<<"$out") == 2 ]] || fail "the second translation failed: $out"
  [[ $(grep -c "^kill $ok" <<<"$out") == 2 ]] || fail "a KillTemp did not answer $ok: $out"
  expect_names "$dir" "run.dat victim.txt"
  source_and_victim_intact

  # A copy that still exists under another name is not deleted.
  new_case copy-moved-away
  out=$(drive translate "$(os_path "$dir/run.dat")" \
    move "$(os_path "$dir/run.$suffix")" "$(os_path "$dir/moved.$suffix")" kill)
  expect_step "$out" "kill $kill_error" "no longer at that name"
  expect_names "$dir" "moved.$suffix run.dat victim.txt"
  expect_same "$work/$kind/translated" "$dir/moved.$suffix"

  # A source spelt as its own copy, in another case: on a volume that
  # ignores case it is that very file. Refused by its name, the source intact.
  new_case source-spelt-as-its-copy
  mv "$dir/run.dat" "$dir/RUN.${suffix^^}"
  out=$(drive translate "$(os_path "$dir/RUN.${suffix^^}")" kill)
  expect_step "$out" "translate no $translate_error " "the name of a temporary copy"
  expect_step "$out" "kill $ok"
  expect_same "$work/$kind/original" "$dir/RUN.${suffix^^}"
  expect_names "$dir" "RUN.${suffix^^} victim.txt"
  mv "$dir/RUN.${suffix^^}" "$dir/run.dat"

  # One source under two spellings (one file where case is ignored, two
  # files elsewhere): what two translators on one source give.
  new_case two-spellings-of-one-source
  names="run.dat victim.txt"
  if [[ ! -e $dir/RUN.DAT ]]; then
    cp "$dir/run.dat" "$dir/RUN.DAT"
    names+=" RUN.DAT"
  fi
  out=$(drive translate "$(os_path "$dir/run.dat")" use 2 translate "$(os_path "$dir/RUN.DAT")" \
    use 1 kill use 2 kill)
  [[ $(grep -c "^translate yes $ok " <<<"$out") == 2 ]] || fail "a translation failed: $out"
  [[ $(grep -c "^kill $ok" <<<"$out") == 2 ]] || fail "a KillTemp did not answer $ok: $out"
  expect_names "$dir" "$names"

  # The copy moved away and a file of another program put at its name: that
  # file is not ours, and the moved copy is not deleted either.
  new_case copy-moved-away-and-another-file-at-the-name
  out=$(drive translate "$(os_path "$dir/run.dat")" \
    move "$(os_path "$dir/run.$suffix")" "$(os_path "$dir/moved.$suffix")" \
    put "$(os_path "$dir/run.$suffix")" "host output" kill)
  expect_step "$out" "kill $kill_error" "leads to another file, not the copy this translator made"
  [[ $(cat "$dir/run.$suffix" 2>/dev/null) == "host output" ]] || fail "the host's file was deleted"
  expect_same "$work/$kind/translated" "$dir/moved.$suffix"
  source_and_victim_intact

  # Names as long as a name may be: the temporary name has 237 and 255 bytes.
  for length in 236 254; do
    new_case "name-of-$length-bytes"
    long=$(printf 'n%.0s' $(seq $((length - 4)))).dat
    mv "$dir/run.dat" "$dir/$long"
    out=$(drive translate "$(os_path "$dir/$long")" kill)
    expect_step "$out" "translate yes $ok "
    expect_step "$out" "kill $ok"
    expect_names "$dir" "$long victim.txt"
    mv "$dir/$long" "$dir/run.dat"
  done

  # A regular file of size 0 that reads zeros for ever: read no more than
  # its size. The write limit keeps a regression from filling the disk.
  case_name=proc-pagemap
  out=$(cd "$work" && ulimit -f 2048 && drive translate "$(os_path /proc/self/pagemap)")
  expect_step "$out" "translate no $translate_error " "unexpected end of file at byte 0"
  [[ ! -e $work/$suffix ]] || fail "a copy of /proc/self/pagemap was left at $work/$suffix"

  if [[ $mode == native ]]; then
    # The copy is no more open than its source, never set-user-ID,
    # set-group-ID or sticky, and always writable by its maker.
    for modes in 600:600 640:640 444:644 4755:755 2750:750 1644:644; do
      new_case "source-of-mode-${modes%:*}"
      chmod "${modes%:*}" "$dir/run.dat"
      out=$(drive translate "$(os_path "$dir/run.dat")")
      expect_step "$out" "translate yes $ok "
      [[ $(stat -c %a "$dir/run.$suffix") == "${modes#*:}" ]] ||
        fail "a ${modes%:*} source gave a copy with mode $(stat -c %a "$dir/run.$suffix"), not ${modes#*:}"
      chmod 644 "$dir/run.dat"
    done

    # A 0640 source of a group the translating user is not in: the copy's
    # group bits admit nobody. In the group, the copy gets the source's group.
    for member in no yes; do
      new_case "group-readable-source-member-$member"
      if ! command -v setpriv >/dev/null || [[ $(id -u) != 0 ]]; then
        skipped "needs root and setpriv to translate as another user"
        continue
      fi
      chown 1001:2000 "$dir/run.dat" && chmod 640 "$dir/run.dat"
      chown 1001:100 "$dir" && chmod 700 "$dir"
      groups=--clear-groups
      [[ $member == yes ]] && groups=--groups=2000
      out=$(setpriv --reuid=1001 --regid=100 "$groups" "$driver" "$kind" translate "$dir/run.dat")
      expect_step "$out" "translate yes $ok "
      want="1001:100 600"
      [[ $member == yes ]] && want="1001:2000 640"
      got=$(stat -c '%u:%g %a' "$dir/run.$suffix")
      [[ $got == "$want" ]] || fail "a 1001:2000 0640 source gave a copy $got, not $want"
      chown -R 0:0 "$dir" && chmod 755 "$dir"
    done

    # A directory the translating user cannot write: no copy, nothing left.
    new_case read-only-directory
    if ! command -v setpriv >/dev/null || [[ $(id -u) != 0 ]]; then
      skipped "needs root and setpriv to translate as another user"
    else
      chown -R 1001:100 "$dir" && chmod 555 "$dir"
      out=$(setpriv --reuid=1001 --regid=100 --clear-groups "$driver" "$kind" translate "$dir/run.dat")
      expect_step "$out" "translate no $translate_error " "cannot create the copy"
      expect_names "$dir" "run.dat victim.txt"
      chmod 755 "$dir" && chown -R 0:0 "$dir"
      source_and_victim_intact
    fi

    # A sparse source keeps its holes: 256 MiB with only the record on disk.
    new_case sparse-source
    truncate -s 256M "$dir/run.dat"
    out=$(drive translate "$(os_path "$dir/run.dat")")
    expect_step "$out" "translate yes $ok "
    [[ $(stat -c %s "$dir/run.$suffix") == $((256 << 20)) ]] || fail "the copy is not 256 MiB long"
    # No more on disk than the source, give or take a block of the record's
    # (a volume without holes allocates both in full).
    blocks=$(stat -c %b "$dir/run.$suffix") source_blocks=$(stat -c %b "$dir/run.dat")
    ((blocks * 512 <= source_blocks * 512 + (64 << 10))) ||
      fail "the copy of a sparse source takes $((blocks / 2)) KiB on disk, the source $((source_blocks / 2)) KiB"
    rm -f "$dir/run.dat" "$dir/run.$suffix"
  else
    # A 0600 source: the copy's Unix mode gives others nothing.
    new_case private-source
    chmod 600 "$dir/run.dat"
    out=$(drive translate "$(os_path "$dir/run.dat")")
    expect_step "$out" "translate yes $ok "
    mode_bits=$(stat -c %a "$dir/run.$suffix")
    [[ ${mode_bits: -1} == 0 ]] || fail "a 0600 source gave a copy with mode $mode_bits"
    echo "note: a 0600 source gave a copy with Unix mode $mode_bits under Wine"

    for device in COM1 AUX NUL 'C:\data\nul.txt' '\\.\PhysicalDrive0' COM1: NUL: COM1:9600 \
      'CONOUT$:'; do
      case_name="device $device"
      out=$(cd "$work" && drive translate "$device")
      expect_step "$out" "translate no $translate_error " "names a device"
    done
    # The other forms of a Win32 path: drive-relative, \\?\ (taken literally),
    # and a trailing dot that Win32 drops from the source's name (but not
    # from its temporary name, which the last dot starts).
    new_case other-path-forms
    out=$(cd "$dir" && drive translate Z:run.dat kill)
    expect_step "$out" "translate yes $ok Z:run.$suffix"
    expect_step "$out" "kill $ok"
    out=$(drive translate "\\\\?\\$(os_path "$dir/run.dat")" kill)
    expect_step "$out" "translate yes $ok \\\\?\\$(os_path "$dir/run.$suffix")"
    expect_step "$out" "kill $ok"
    out=$(drive translate "$(os_path "$dir/run.dat.")" kill)
    expect_step "$out" "translate yes $ok $(os_path "$dir/run.dat.$suffix")"
    expect_step "$out" "kill $ok"
    expect_names "$dir" "run.dat victim.txt"
    source_and_victim_intact

    # A directory whose path is longer than MAX_PATH.
    new_case long-directory-path
    deep=$dir/$(printf 'd%.0s' $(seq 120))/$(printf 'e%.0s' $(seq 120))
    mkdir -p "$deep" && mv "$dir/run.dat" "$deep/run.dat"
    out=$(drive translate "$(os_path "$deep/run.dat")")
    expect_step "$out" "translate yes $ok "
    expect_same "$work/$kind/translated" "$deep/run.$suffix"
    out=$(drive translate "$(os_path "$deep/run.dat")" kill)
    expect_step "$out" "kill $ok"
    expect_names "$deep" "run.dat"
    mv "$deep/run.dat" "$dir/run.dat"

    # A source whose temporary name is a device: refused before that name is opened.
    new_case device-as-the-temporary-name
    mkdir "$dir/COM1.d" && mv "$dir/run.dat" "$dir/COM1.d/run"
    out=$(drive translate "$(os_path "$dir/COM1.d/run")")
    expect_step "$out" "translate no $translate_error " "names a device"
    mv "$dir/COM1.d/run" "$dir/run.dat" && rmdir "$dir/COM1.d"
  fi
}

# A case that cannot run here fails, unless skipping is allowed.
skipped() {
  if [[ ${VEMRA_ALLOW_SKIP:-0} == 1 ]]; then
    echo "SKIPPED: $case_name ($kind): $*"
  else
    fail "cannot run: $* (VEMRA_ALLOW_SKIP=1 allows skipping)"
  fi
}

mkdir -p "$work"
rm -f "$work/driver-failures"
for kind in experiment environment; do
  if [[ $kind == experiment ]]; then suffix=ctmp base=100; else suffix=mtmp base=200; fi
  ok=$base translate_error=$((base + 1)) kill_error=$((base + 2))
  run_cases
done

for key in "${!differs[@]}"; do
  [[ $key == "${VEMRA_VOLUME:-}:"* ]] || continue
  if [[ -z ${differed[${key#*:}]:-} ]]; then
    echo "FAIL: ${key#*:} holds on $VEMRA_VOLUME, where it is listed as differing (${differs[$key]})"
    failures=$((failures + 1))
  fi
done

if [[ -f $work/driver-failures ]]; then
  failures=$((failures + $(wc -l <"$work/driver-failures")))
fi
if [[ $failures -ne 0 ]]; then
  echo "$failures file-system case(s) failed"
  exit 1
fi
echo "VEMRA-FILE-SYSTEM-CASES-OK"
