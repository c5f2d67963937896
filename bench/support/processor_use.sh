# Sourced by the benchmark scripts of a running program.
# processor_use PID WHAT: the processor time PID itself uses over 10 s
# (its threads, not the programs it starts), printed beside the target.
processor_use() {
  local ticks u1 s1 u2 s2 t1 t2
  ticks=$(getconf CLK_TCK)
  read -r u1 s1 < <(awk '{print $14, $15}' "/proc/$1/stat")
  t1=$(date +%s%N)
  sleep 10
  read -r u2 s2 < <(awk '{print $14, $15}' "/proc/$1/stat")
  t2=$(date +%s%N)
  awk -v d=$(( u2 + s2 - u1 - s1 )) -v hz="$ticks" -v ns=$(( t2 - t1 )) -v what="$2" \
    'BEGIN { printf "idle processor use, %s: %.2f %% of one core over %.1f s (target: at most 2 %%)\n", what, 100 * d / hz / (ns / 1e9), ns / 1e9 }'
}
