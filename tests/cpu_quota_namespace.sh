#!/bin/sh
# Runs a program under a CPU quota that only the program sees: in a private
# mount namespace, a tree of control group files with the quota is mounted
# over /sys/fs/cgroup, laid out for the process's own group as
# /proc/self/cgroup names it (cgroup v1's cpu controller where the system
# has one, else v2's cpu.max). The program finds the quota in
# KIV_TEST_CPU_QUOTA as well. Exits 77 (skipped) where no mount namespace
# can be made.
# Usage: cpu_quota_namespace.sh CORES PROGRAM [ARGUMENTS...]
set -eu
cores=$1
shift
if [ -z "${KIV_IN_QUOTA_NAMESPACE:-}" ]; then
    command -v unshare >/dev/null 2>&1 || exit 77
    unshare -m --propagation private true 2>/dev/null || exit 77
    KIV_IN_QUOTA_NAMESPACE=1 exec unshare -m --propagation private sh "$0" "$cores" "$@"
fi
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
period=100000
quota=$((cores * period))
v1=$(grep -E '^[0-9]+:([^:]*,)?cpu(,[^:]*)?:' /proc/self/cgroup | head -n 1 | cut -d: -f3- || true)
if [ -n "$v1" ]; then
    mkdir -p "$tree/cpu$v1"
    echo "$quota" > "$tree/cpu$v1/cpu.cfs_quota_us"
    echo "$period" > "$tree/cpu$v1/cpu.cfs_period_us"
else
    v2=$(grep -E '^0::' /proc/self/cgroup | cut -d: -f3-)
    mkdir -p "$tree$v2"
    echo "$quota $period" > "$tree$v2/cpu.max"
fi
mount --bind "$tree" /sys/fs/cgroup || exit 77
KIV_TEST_CPU_QUOTA=$cores "$@"
