# Set-up, build, test and run on a Debian machine.
PACKAGES := g++ cmake make pkg-config qt6-base-dev qt6-base-dev-tools \
	libvlc-dev libvlc-bin vlc-plugin-base vlc-plugin-video-output \
	vlc-plugin-fluidsynth timgm6mb-soundfont libcurl4-openssl-dev libxcb1-dev \
	xvfb xauth xdotool x11-utils openbox kwin-x11 kwin-style-breeze mutter dbus fonts-dejavu-core desktop-file-utils \
	btrfs-progs e2fsprogs xfsprogs fuse3 bindfs fusefat dosfstools \
	vlc-bin

BUILD ?= build
JOBS ?= $(shell nproc)
# Warnings as errors where the compiler is the one CI installs.
WERROR ?= $(if $(filter true,$(CI)),ON,OFF)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build check test run bench assets clean

deps:
	@missing=""; for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "Installing:$$missing"; \
		$(SUDO) apt-get update && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORRA_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

# The rule tests alone: no window or engine, so no display; seconds.
check: deps
	[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target rule_tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L '^rules$$'

# Tests run under one Xvfb when no display is there.
test: build
	@if [ -n "$$DISPLAY" ]; then \
		cd $(BUILD) && ctest --output-on-failure -j $(JOBS); \
	else \
		cd $(BUILD) && xvfb-run -a -n $${XVFB_SERVERNUM:-99} -s "-screen 0 1920x1080x24 -dpi 96" \
			dbus-run-session -- ctest --output-on-failure -j $(JOBS); \
	fi

# The player starts from its build folder, where the about box finds pdn.mid.
run: build
	cd $(BUILD) && ./vantorra

# Each benchmark under its own Xvfb (the tests' screen) and session bus; the load is noted.
bench: build
	@uptime
	cd $(BUILD) && for b in bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && xvfb-run -a -n $${XVFB_SERVERNUM:-98} \
		-s "-screen 0 1920x1080x24 -dpi 96" dbus-run-session -- "$$b"; done
	@uptime

# Redraws the pictures and rewrites the tune (they are committed).
assets: build
	$(BUILD)/tools/makeassets assets
	$(BUILD)/tools/makeabout assets
	$(BUILD)/tools/makemidi assets/pdn.mid

clean:
	rm -rf $(BUILD)

# --- Sanitizer and fuzz runs ---
# make test also runs the suite built with AddressSanitizer (leaks checked)
# and UBSan, and every fuzz target over its seed corpus.
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_TARGETS := medianames playlistfile pagelinks settingsstore searchfilter
# Debian's clang only recommends its sanitizer and libFuzzer runtime;
# libclang-rt-dev is that runtime for whichever clang is the default.
PACKAGES += clang libclang-rt-dev

.PHONY: test-asan fuzz-build fuzz-corpus fuzz
test: test-asan fuzz-corpus

# The test programs only; the test environment (sanitizer options, suppressions) comes from CTest.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORRA_SANITIZE=ON -DVANTORRA_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target test_programs
	@if [ -n "$$DISPLAY" ]; then \
		cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS); \
	else \
		cd $(ASAN_BUILD) && xvfb-run -a -n $${XVFB_SERVERNUM:-97} -s "-screen 0 1920x1080x24 -dpi 96" \
			dbus-run-session -- ctest --output-on-failure -j $(JOBS); \
	fi

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVANTORRA_FUZZ=ON -DVANTORRA_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

# Each target once over every seed (a regression run of seconds).
fuzz-corpus: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
		echo "== fuzz_$$t over fuzz/corpus/$$t"; \
		$(FUZZ_BUILD)/fuzz/fuzz_$$t fuzz/corpus/$$t/* > $(FUZZ_BUILD)/corpus-$$t.log 2>&1 \
			|| { cat $(FUZZ_BUILD)/corpus-$$t.log; exit 1; }; \
	done

# All targets side by side for FUZZ_SECONDS; new inputs go to $(FUZZ_BUILD)/found/<target>,
# failing ones to $(FUZZ_BUILD)/crashes/<target>/.
fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do mkdir -p $(FUZZ_BUILD)/found/$$t $(FUZZ_BUILD)/crashes/$$t; done
	@failed=0; pids=""; \
	for t in $(FUZZ_TARGETS); do \
		$(FUZZ_BUILD)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
			-artifact_prefix=$(FUZZ_BUILD)/crashes/$$t/ $(FUZZ_BUILD)/found/$$t fuzz/corpus/$$t \
			> $(FUZZ_BUILD)/fuzz-$$t.log 2>&1 & pids="$$pids $$!"; \
	done; \
	set -- $(FUZZ_TARGETS); \
	for p in $$pids; do \
		if wait $$p; then r=ok; else r=FAILED; failed=1; fi; \
		echo "fuzz_$$1: $$r, $$(grep -h 'stat::number_of_executed_units' $(FUZZ_BUILD)/fuzz-$$1.log | awk '{print $$2}') runs (log $(FUZZ_BUILD)/fuzz-$$1.log)"; \
		shift; \
	done; \
	exit $$failed
# --- end sanitizer and fuzz runs ---
