#!/usr/bin/env bash
# Runs a command on a single-node SLURM cluster of its own: munged with a
# fresh key, slurmctld and slurmd as root, all configured and kept in FOLDER
# and stopped when the command ends. Needs root, Debian's slurm-wlm and munge.
#   single_node_slurm.sh FOLDER COMMAND [ARGUMENT ...]
# The command sees SLURM_CONF and runs sbatch, srun and squeue as usual; its
# exit status is the script's. Exit 77 when the cluster cannot be started,
# with the reason on standard error and the daemons' logs left in FOLDER.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 FOLDER COMMAND [ARGUMENT ...]" >&2
  exit 2
fi
dir=$(realpath -m -- "$1")
shift

cannot() {
  echo "single_node_slurm: $*" >&2
  exit 77
}

[ "$(id -u)" = 0 ] || cannot "the daemons run as root here, and this is user $(id -un)"
for program in munged slurmctld slurmd sbatch srun sinfo scontrol; do
  command -v "$program" >/dev/null 2>&1 || cannot "$program is not installed (scripts/install_dependencies.sh --tests installs it)"
done

mkdir -p "$dir"/{munge,state,spool,log} || cannot "cannot create folders in $dir"
chmod 0700 "$dir/munge"

pids=()
stop() {
  local pid
  for pid in "${pids[@]+"${pids[@]}"}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]+"${pids[@]}"}"; do wait "$pid" 2>/dev/null; done
}
trap stop EXIT

# A key of this run alone: nothing else can talk to these daemons.
head -c 1024 /dev/urandom > "$dir/munge/munge.key" && chmod 0400 "$dir/munge/munge.key" ||
  cannot "cannot write the munge key"
socket="$dir/munge/munge.socket"
munged --foreground --force --key-file="$dir/munge/munge.key" --socket="$socket" \
  --pid-file="$dir/munge/munged.pid" --seed-file="$dir/munge/munged.seed" \
  --log-file="$dir/log/munged.log" >"$dir/log/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || cannot "munged did not start (see $dir/log/munged.log)"

# Two free TCP ports for slurmctld and slurmd.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')
host=$(hostname -s)
cpus=$(nproc)
[ "$cpus" -gt 4 ] && cpus=4
cat > "$dir/slurm.conf" <<CONF
ClusterName=tvctest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
ReturnToService=2
SlurmdParameters=config_overrides
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=4000 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$dir/slurm.conf"

slurmctld -D -i -f "$SLURM_CONF" >"$dir/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N "$host" -f "$SLURM_CONF" >"$dir/log/slurmd.out" 2>&1 &
pids+=($!)
ready=0
for _ in $(seq 150); do
  state=$(sinfo -h -n "$host" -o %t 2>/dev/null)
  case "$state" in idle*|mix*|alloc*) ready=1; break ;; esac
  sleep 0.2
done
[ "$ready" = 1 ] || cannot "the node did not come up (state '${state:-none}'; see $dir/log)"

export USER=${USER:-$(id -un)}
"$@"
