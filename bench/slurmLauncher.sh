#!/usr/bin/env bash
# File commands as Slurm job steps, side by side in one run inside one
# allocation: quorba without a launcher, quorba with srun as its launcher, and
# xargs -P starting the same srun lines. Prints seconds and ratios.
#
#   bench/slurmLauncher.sh QUORBA SPIN_JOB [--cpu-files N] [--cpu-ms MS] [--true-files N] [--jobs J]
#
# Uses the cluster SLURM_CONF names, else starts a one-node cluster of its own
# (scripts/slurm-cluster) and stops it at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || {
  echo "usage: bench/slurmLauncher.sh QUORBA SPIN_JOB [--cpu-files N] [--cpu-ms MS] [--true-files N] [--jobs J]" >&2
  exit 2
}
quorba=$(realpath "$1")
spin=$(realpath "$2")
shift 2
cpuFiles=60 cpuMs=2000 trueFiles=1000 jobs=15
while [ $# -gt 0 ]; do
  case "$1" in
  --cpu-files) cpuFiles=$2 ;;
  --cpu-ms) cpuMs=$2 ;;
  --true-files) trueFiles=$2 ;;
  --jobs) jobs=$2 ;;
  *)
    echo "slurmLauncher.sh: unknown option $1" >&2
    exit 2
    ;;
  esac
  shift 2
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quorba-slurm-bench.XXXXXX")
cleanup() {
  [ -n "${ownCluster:-}" ] && "$here/scripts/slurm-cluster" stop "$work/cluster"
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${SLURM_CONF:-}" ]; then
  ownCluster=1
  SLURM_CONF=$("$here/scripts/slurm-cluster" start "$work/cluster")
  export SLURM_CONF
fi

steps="srun --quiet --exact -N1 -n1 --input=none --"

# tree NAME COUNT COMMAND: a tree of COUNT files and a definition that runs
# COMMAND on each (@F stands for the file's full path).
tree() {
  mkdir -p "$work/$1" "$work/app"
  for i in $(seq "$2"); do : >"$work/$1/f$i.in"; done
  printf '[instructions]\n%s { *.in : none ( : ) %s ; }\n' "$work/$1" "${3//@F/$work/\$@}" >"$work/app/$1.quorba.ini"
}
tree cpu "$cpuFiles" "$spin $cpuMs @F.out"
tree true "$trueFiles" "true @F"

# The side-by-side runs, timed inside one allocation, one after the other.
cat >"$work/runs.sh" <<EOF
set -eu
cd "$work"
seconds() { start=\$(date +%s.%N); "\$@" >/dev/null; end=\$(date +%s.%N); awk "BEGIN { printf \\"%.3f\\", \$end - \$start }"; }
echo "cpu local \$(seconds "$quorba" --sync cpu --app-dir app --jobs $jobs)"
echo "cpu quorba-srun \$(seconds "$quorba" --sync cpu --app-dir app --jobs $jobs --launcher '$steps')"
echo "cpu xargs-srun \$(seconds sh -c 'ls cpu/*.in | xargs -P$jobs -I{} $steps "$spin" $cpuMs {}.out')"
echo "true local \$(seconds "$quorba" --sync true --app-dir app --jobs $jobs)"
echo "true quorba-srun \$(seconds "$quorba" --sync true --app-dir app --jobs $jobs --launcher '$steps')"
echo "true xargs-srun \$(seconds sh -c 'ls true/*.in | xargs -P$jobs -I{} $steps true {}')"
EOF
salloc -n "$jobs" --quiet sh "$work/runs.sh" >"$work/figures"

value() { awk -v w="$1" -v r="$2" '$1 == w && $2 == r { print $3 }' "$work/figures"; }
ratio() { awk "BEGIN { printf \"%.3f\", $1 / $2 }"; }
echo "$cpuFiles commands of $cpuMs ms of CPU, --jobs $jobs inside an allocation of $jobs:"
echo "  local              $(value cpu local) s"
echo "  quorba through srun $(value cpu quorba-srun) s ($(ratio "$(value cpu quorba-srun)" "$(value cpu local)")x local)"
echo "  xargs -P$jobs srun    $(value cpu xargs-srun) s (quorba $(ratio "$(value cpu quorba-srun)" "$(value cpu xargs-srun)")x xargs)"
echo "$trueFiles x true, --jobs $jobs:"
echo "  local              $(value true local) s"
echo "  quorba through srun $(value true quorba-srun) s"
echo "  xargs -P$jobs srun    $(value true xargs-srun) s"
echo "  quorba's own cost per command: $(awk "BEGIN { printf \"%.2f\", ($(value true quorba-srun) - $(value true xargs-srun)) * 1000 / $trueFiles }") ms above srun's"
