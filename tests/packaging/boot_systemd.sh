#!/usr/bin/env bash
# Becomes systemd, as PID 1 of the namespaces it was started in (pid, mount, network, cgroup,
# hostname, IPC: `unshare --fork` gives them), on a throwaway root: an overlay of the machine's
# root file system whose changes live in memory and go with the mount namespace. The packages
# in PACKAGES_DIR are copied to /var/tmp/quarbel-packages in it.
#   boot_systemd.sh SCRATCH_DIR PACKAGES_DIR
set -euo pipefail
scratch=$1 packages=$2

# Everything mounted here is this namespace's alone and vanishes with it.
mount --make-rprivate /
mount -t tmpfs -o mode=0700 scratch "$scratch"
mkdir "$scratch"/{upper,work,root}
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root"
root=$scratch/root

# The kernel's interfaces as a container gets them: its own /proc, with the machine-wide
# settings read-only; /sys read-only, with a cgroup tree rooted at this cgroup namespace's
# own; a /dev with only the harmless devices.
mount -t proc proc "$root/proc"
for entry in sys sysrq-trigger; do
  if [ -e "$root/proc/$entry" ]; then
    mount --bind "$root/proc/$entry" "$root/proc/$entry"
    mount -o remount,bind,ro "$root/proc/$entry"
  fi
done
mount -t sysfs -o ro sysfs "$root/sys"
mount -t cgroup2 cgroup2 "$root/sys/fs/cgroup"
mount -t tmpfs -o mode=0755,nosuid dev "$root/dev"
for device in null zero full random urandom tty; do
  touch "$root/dev/$device"
  mount --bind "/dev/$device" "$root/dev/$device"
done
touch "$root/dev/console"
mount --bind /dev/null "$root/dev/console"
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount -t tmpfs -o mode=0755,nosuid,nodev run "$root/run"
mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$root/tmp"

# A machine of its own: its name, its id (so systemd sees no first boot), and the packages.
echo quarbel-box >"$root/etc/hostname"
tr -d - </proc/sys/kernel/random/uuid >"$root/etc/machine-id"
mkdir "$root/var/tmp/quarbel-packages"
cp "$packages"/*.deb "$root/var/tmp/quarbel-packages/"
# Installing them needs no rebuilt man page index; and their scripts may start and stop
# services, as on a host (a container image's policy-rc.d forbids it).
rm -f "$root/var/lib/man-db/auto-update" "$root/usr/sbin/policy-rc.d"

cd "$root"
mkdir .old-root
pivot_root . .old-root
umount -l /.old-root
rmdir /.old-root
# Mounts propagate within this machine as on a host, where systemd makes / shared itself; in a
# container it leaves that to the container's maker. Its services' credentials are mounted
# through it. None reaches the machine: they were all made private above.
mount --make-rshared /

# Without the powers that reach past the namespaces: kernel modules, the clock, raw devices,
# the kernel log, auditing.
exec setpriv --bounding-set=-sys_module,-sys_time,-sys_rawio,-syslog,-wake_alarm,-block_suspend,-audit_control,-audit_read,-mac_admin,-mac_override,-sys_pacct \
  env -i container=quarbel-test PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  /lib/systemd/systemd --unit=basic.target --show-status=no
