# Thin wrappers over CMake + Ninja. `make run` and `make test` work on a fresh Debian machine.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run test test-main test-asan test-tsan stress bench format clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DYOX_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

# The host application in its window, playing the loops through the plug-in. Without a display
# there is no window to open: one line says so and the headless summary of the gate runs instead.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then exec $(BUILD)/YOX_Gate; fi; \
	echo "make run: no display to open the YOX_Gate window on; running the gate headless instead."; \
	exec $(BUILD)/bench/gate_summary

test: test-main test-asan test-tsan

test-main: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The suites labelled "asan" again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_GEN) -DYOX_WERROR=ON -DYOX_ASAN=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS) -L asan

# The suites labelled "tsan" (threads meeting on shared values) under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B $(BUILD_TSAN) $(CMAKE_GEN) -DYOX_WERROR=ON -DYOX_TSAN=ON
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	@if ctest --test-dir $(BUILD_TSAN) -N -L tsan | grep -q 'Total Tests: 0'; then \
	  echo "no suite is labelled tsan yet"; \
	else ctest --test-dir $(BUILD_TSAN) --output-on-failure -j $(JOBS) -L tsan; fi

# Longer soaks of the stress harness, not part of `make test`: every matrix STRESS_SCALE times
# larger, with a fresh seed each run (printed; YOX_STRESS_SEED=<n> replays one), and the
# threads row repeated.
STRESS_SCALE ?= 20
stress: build
	YOX_STRESS_SCALE=$(STRESS_SCALE) YOX_STRESS_SEED=$${YOX_STRESS_SEED:-$$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')} \
	  $(BUILD)/tests/stress/test_stress
	$(BUILD)/tests/stress/test_stress_threads --gtest_repeat=$(STRESS_SCALE)

bench:
	@scripts/install-deps --bench
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DYOX_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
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

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN)
