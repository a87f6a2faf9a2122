# The two commands of the README, and the sanitizer run that CI adds.
# Each one first installs whatever is missing (scripts/setup.sh).

BUILD ?= build
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test check sanitize bench deb

# Builds Korvalt and starts it. Without a display the program says so in one line.
run:
	./scripts/setup.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALT_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS) --target korvalt korvalt-render
	@$(BUILD)/app/korvalt || true

# Builds from scratch and runs every test.
test:
	./scripts/setup.sh
	rm -rf $(BUILD)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALT_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Builds what changed in build/ and runs the tests: the quick loop while working.
check:
	./scripts/setup.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALT_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE long

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	./scripts/setup.sh
	rm -rf $(BUILD)-sanitize
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DKORVALT_WERROR=$(WERROR) \
		-DKORVALT_SANITIZE=ON -DKORVALT_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

# Every benchmark, then the side-by-side scripts: the mixdown against sox -m and cat, the first
# mixdown of many takes against the same again, korvalt-render's fixed cost, the export
# formats, the first window with and without a sound server, and where overdubs land on a
# private PulseAudio loopback (the overdub program records, so it runs only from its script).
bench:
	./scripts/setup.sh
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DKORVALT_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	set -e; for b in $(BUILD)-bench/bench/korvalt_bench_*; do \
		case $$b in *_overdub_offsets) continue;; esac; echo "== $$b"; $$b; done
	@echo "== bench/compare-mixdown.sh"
	bench/compare-mixdown.sh $(BUILD)-bench/app/render/korvalt-render
	@echo "== bench/compare-first-mixdown.sh"
	bench/compare-first-mixdown.sh $(BUILD)-bench/app/render/korvalt-render
	@echo "== bench/compare-render-start.sh"
	bench/compare-render-start.sh $(BUILD)-bench/app/render/korvalt-render
	@echo "== bench/compare-export-formats.sh"
	bench/compare-export-formats.sh $(BUILD)-bench/app/render/korvalt-render
	@echo "== bench/compare-first-window.sh"
	bench/compare-first-window.sh $(BUILD)-bench/app/korvalt
	@echo "== bench/measure-overdubs.sh (a private PulseAudio loopback)"
	bench/measure-overdubs.sh $(BUILD)-bench

# The Debian package, from a release build of its own: $(BUILD)-deb/korvalt_<version>_<arch>.deb.
deb:
	./scripts/setup.sh
	cmake -S . -B $(BUILD)-deb -DCMAKE_BUILD_TYPE=Release -DKORVALT_WERROR=$(WERROR) \
		-DKORVALT_BUILD_TESTS=OFF -DKORVALT_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD)-deb -j $(JOBS)
	cd $(BUILD)-deb && cpack -G DEB
