#!/usr/bin/env bash
# Makes a volume of one kind in a loop image (or tmpfs) under WORK, mounts it,
# runs COMMAND with VEMRA_VOLUME_DIR set to an empty directory on it (and
# @VOLUME@ in its arguments replaced by that directory), and
# always unmounts it and detaches its loop device, whatever COMMAND does.
# Every step is bounded in time. A volume that cannot be made or mounted is a
# failure, never a skip: the kernel or the driver is missing.
# usage: volume.sh ext4|xfs|btrfs|tmpfs|ntfs|exfat|fat32 WORK SECONDS COMMAND...
set -uo pipefail
kind=$1 work=$2 seconds=$3
shift 3
image=$work/$kind.img mount_point=$work/$kind.mnt loop=""

die() {
  echo "FAIL: $kind volume: $*"
  exit 1
}

cleanup() {
  # Listed even when its FUSE driver has died, which mountpoint misses.
  if awk -v m="$mount_point" '$2 == m { found = 1 } END { exit !found }' /proc/mounts; then
    case $kind in
      ntfs | exfat | fat32) timeout 20 fusermount -u "$mount_point" || timeout 20 umount -l "$mount_point" ;;
      *) timeout 20 umount "$mount_point" || timeout 20 umount -l "$mount_point" ;;
    esac
  fi
  [[ -n $loop ]] && timeout 20 losetup -d "$loop"
  rm -f "$image"
  rmdir "$mount_point" 2>/dev/null
  return 0
}
trap cleanup EXIT
trap 'exit 1' INT TERM

[[ $(id -u) == 0 ]] || die "mounting a loop image needs root"
mkdir -p "$work" "$mount_point" || die "cannot make $mount_point"
rm -f "$image"

# Big enough for a 256 MiB source with its copy where no file can be sparse;
# XFS wants 300 MiB at least. The image itself is sparse.
truncate -s 1G "$image" || die "cannot make $image"
bounded() { timeout 60 "$@" >"$work/$kind.log" 2>&1 || die "$* failed: $(tail -n 3 "$work/$kind.log")"; }
attach() {
  loop=$(timeout 20 losetup --find --show "$image") || die "no loop device for $image"
}
case $kind in
  ext4) bounded mkfs.ext4 -q -F "$image" && attach && bounded mount "$loop" "$mount_point" ;;
  xfs) bounded mkfs.xfs -q -f "$image" && attach && bounded mount "$loop" "$mount_point" ;;
  btrfs) bounded mkfs.btrfs -q -f "$image" && attach && bounded mount "$loop" "$mount_point" ;;
  tmpfs) rm -f "$image" && bounded mount -t tmpfs -o size=1G tmpfs "$mount_point" ;;
  ntfs) bounded mkntfs -q -F -f "$image" && bounded ntfs-3g "$image" "$mount_point" ;;
  exfat) bounded mkfs.exfat "$image" && attach && bounded mount.exfat-fuse "$loop" "$mount_point" ;;
  fat32) bounded mkfs.vfat -F 32 "$image" && bounded fusefat -o rw+ "$image" "$mount_point" ;;
  *) die "unknown kind of volume" ;;
esac
awk -v m="$mount_point" '$2 == m { found = 1 } END { exit !found }' /proc/mounts ||
  die "$mount_point is not mounted"

export VEMRA_VOLUME=$kind VEMRA_VOLUME_DIR=$mount_point/cases
mkdir "$VEMRA_VOLUME_DIR" || die "cannot make a directory on the volume"
# @VOLUME@ in an argument stands for that directory.
args=()
for arg in "$@"; do args+=("${arg//@VOLUME@/$VEMRA_VOLUME_DIR}"); done
status=0
timeout "$seconds" "${args[@]}" || status=$?
[[ $status == 124 ]] && echo "FAIL: $kind volume: the command took more than $seconds s"
exit "$status"
