# Thin wrappers over CMake + Ninja. `make run` and `make test` work on a fresh Debian machine.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
JOBS       ?= $(shell nproc)
export JOBS
# Release with the flags the root CMakeLists.txt gives each build (-O2 without debug information in
# the normal build; lighter optimisation with line tables in the sanitizer builds).
CMAKE_GEN  := -G Ninja -DCMAKE_BUILD_TYPE=Release
# Where `make test` keeps the time of each phase for its closing table.
PHASES     ?= $(BUILD)/make-test-phases.txt
TIMED      := scripts/timed-phase $(PHASES)

.PHONY: all deps configure build run test check-format test-main test-asan test-tsan test-stages stress bench format clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DYOX_WERROR=ON

# Everything: the deliverables, the test suites and the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS) --target all yox_benches

# The host application in its window, playing the loops through the plug-in (only it and what it
# needs are built). Without a display there is no window to open: one line says so and the
# headless summary of the gate runs instead.
run: configure
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  cmake --build $(BUILD) -j $(JOBS) --target YOX_Gate && exec $(BUILD)/YOX_Gate; exit 1; \
	fi; \
	echo "make run: no display to open the YOX_Gate window on; running the gate headless instead."; \
	cmake --build $(BUILD) -j $(JOBS) --target gate_summary > /dev/null && exec $(BUILD)/bench/gate_summary

# The formatting check first (it fails in seconds, before any build), then the three test builds
# one after the other, then the wall and CPU time of each phase.
test: check-format
	@rm -f $(PHASES)
	@$(MAKE) --no-print-directory test-main test-asan test-tsan; status=$$?; \
	  scripts/timed-phase --report $(PHASES); exit $$status

# The normal build (everything but the benchmarks) and every suite.
test-main: deps
	$(TIMED) main-configure cmake -S . -B $(BUILD) $(CMAKE_GEN) -DYOX_WERROR=ON
	$(TIMED) main-build cmake --build $(BUILD) -j $(JOBS)
	$(TIMED) main-run scripts/run-tests $(BUILD)

# The suites labelled "asan" again under AddressSanitizer and UndefinedBehaviorSanitizer; only they
# and what they need are built.
test-asan: deps
	$(TIMED) asan-configure cmake -S . -B $(BUILD_ASAN) $(CMAKE_GEN) -DYOX_WERROR=ON -DYOX_ASAN=ON
	$(TIMED) asan-build cmake --build $(BUILD_ASAN) -j $(JOBS) --target yox_tests
	$(TIMED) asan-run scripts/run-tests $(BUILD_ASAN) asan

# The suites labelled "tsan" (threads meeting on shared values) under ThreadSanitizer; only they
# and what they need are built.
test-tsan: deps
	$(TIMED) tsan-configure cmake -S . -B $(BUILD_TSAN) $(CMAKE_GEN) -DYOX_WERROR=ON -DYOX_TSAN=ON
	$(TIMED) tsan-build cmake --build $(BUILD_TSAN) -j $(JOBS) --target yox_tests
	$(TIMED) tsan-run scripts/run-tests $(BUILD_TSAN) tsan

# The realtime suite's server-loss tests alone: the server taken away at each step of the output
# program's bring-up, while playing, stopping and quitting, each case STAGE_REPEATS times (`make test`
# runs 4; the bring-up a quarter, the quitting side half as many), and the server that stops answering.
STAGE_REPEATS ?= 20
test-stages: configure
	cmake --build $(BUILD) -j $(JOBS) --target test_host_engine_realtime
	YOX_STAGE_REPEATS=$(STAGE_REPEATS) ctest --test-dir $(BUILD) --output-on-failure \
	  -R 'PlayerServerStages|PlayerBringUpStages|PlayerQuitStages|PlayerSilentServer'

# Longer soaks of the stress harness, not part of `make test`: every matrix STRESS_SCALE times
# larger, with a fresh seed each run (printed; YOX_STRESS_SEED=<n> replays one), and the
# threads row repeated.
STRESS_SCALE ?= 20
stress: configure
	cmake --build $(BUILD) -j $(JOBS) --target test_stress test_stress_threads
	YOX_STRESS_SCALE=$(STRESS_SCALE) YOX_STRESS_SEED=$${YOX_STRESS_SEED:-$$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')} \
	  $(BUILD)/tests/stress/test_stress
	$(BUILD)/tests/stress/test_stress_threads --gtest_repeat=$(STRESS_SCALE)

bench:
	@scripts/install-deps --bench
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DYOX_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS) --target yox_benches
	@# Every bench_* program; bench_gate last, so that its table with the ratio line ends the output.
	@# Its rows run three times in shuffled order and keep their fastest figures: other work on
	@# the machine then weighs on ours and on the peers alike.
	@for b in $(BUILD)/bench/bench_*; do \
	  case "$$b" in */bench_gate) continue;; esac; \
	  if [ -x "$$b" ]; then "$$b" || exit 1; fi; \
	done
	@if [ -x $(BUILD)/bench/bench_gate ]; then \
	  $(BUILD)/bench/bench_gate --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
	    --benchmark_report_aggregates_only=true; \
	else echo "bench_gate was not built: google-benchmark or lilv is missing"; fi

# Every tracked source against .clang-format; names the drifted files and the fixing command.
check-format: deps
	@scripts/check-format

format:
	git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN)
