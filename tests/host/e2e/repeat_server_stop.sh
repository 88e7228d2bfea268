#!/usr/bin/env bash
# Repeats one case of the end-to-end test "a JACK server going away as the window closes" many times
# and counts how the program ended: passed, hang (not ended within 20 s; gdb's stacks of its threads
# are kept), abort (ended by a signal), or another failure. A measurement, not part of the test run.
#
#   tests/host/e2e/repeat_server_stop.sh [BUILD_DIR] [RUNS] [CASE]
#   CASE: StoppedInOrderClosedAtOnce (default), KilledClosedAtOnce, StoppedInOrderClosedOncePlayIsOff
#
# Needs an X display; without one it runs itself under xvfb-run -a. The logs of every run that did
# not pass, and the stacks of a hung program, go to BUILD_DIR/test-output/repeat_CASE/.
set -u
build=$(cd "${1:-build}" && pwd) || exit 2
runs=${2:-200}
case_name=${3:-StoppedInOrderClosedAtOnce}
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a "$0" "$build" "$runs" "$case_name"
fi
test_binary="$build/tests/host/e2e/test_host_e2e"
output="$build/test-output"
results="$output/repeat_$case_name"
rm -rf "$results"
mkdir -p "$results"
lost_line="AVAudioEngine: The audio output was lost: its sound server went away."

passed=0 hangs=0 aborts=0 others=0 lost_once=0 lost_never=0 lost_more=0
for ((run = 1; run <= runs; ++run)); do
    log="$results/run_$run.log"
    # The test bounds every wait itself; the outer limit only guards against the test binary hanging.
    timeout -k 10 240 "$test_binary" --gtest_filter="*YOXGateServerLoss.*/$case_name" >"$log" 2>&1
    rc=$?
    lost=$(grep -c -F "$lost_line" "$output/yox_gate_loss.log" 2>/dev/null)
    case "${lost:-0}" in
        0) ((++lost_never)) ;;
        1) ((++lost_once)) ;;
        *) ((++lost_more)) ;;
    esac
    if [ $rc -eq 0 ] && grep -q "\[  PASSED  \] 1 test" "$log"; then
        ((++passed))
        rm -f "$log"
        continue
    fi
    cp "$output/yox_gate_loss.log" "$results/run_${run}_program.log" 2>/dev/null
    cp "$output/yox_gate_loss_jackd.log" "$results/run_${run}_jackd.log" 2>/dev/null
    if grep -q "hang: the program did not end" "$log"; then
        ((++hangs))
        for stacks in $(grep -o "$output/yox_gate_hang_[0-9]*\.txt" "$log" | sort -u); do
            mv "$stacks" "$results/" 2>/dev/null
        done
    elif grep -q "abort: the program was ended by signal" "$log"; then
        ((++aborts))
    else
        ((++others))
    fi
    echo "run $run: exit $rc, see $log"
done
echo "case $case_name: $runs runs, $passed passed, $hangs hangs, $aborts aborts, $others other failures"
echo "output-lost line: once in $lost_once runs, never in $lost_never, more than once in $lost_more"
[ $passed -eq "$runs" ]
