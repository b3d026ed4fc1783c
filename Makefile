# Set-up, build, test and run on a Debian machine.
PACKAGES := g++ cmake make pkg-config qt6-base-dev qt6-base-dev-tools \
	libvlc-dev libvlc-bin vlc-plugin-base vlc-plugin-video-output \
	vlc-plugin-fluidsynth timgm6mb-soundfont libcurl4-openssl-dev \
	xvfb xauth xdotool openbox dbus fonts-dejavu-core desktop-file-utils libbenchmark-dev \
	vlc-bin

BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build test run bench assets clean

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
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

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

bench: build
	cd $(BUILD) && for b in bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && xvfb-run -a -n $${XVFB_SERVERNUM:-98} dbus-run-session -- "$$b"; done

# Redraws the pictures and rewrites the tune (they are committed).
assets: build
	$(BUILD)/tools/makeassets assets
	$(BUILD)/tools/makeabout assets
	$(BUILD)/tools/makemidi assets/pdn.mid

clean:
	rm -rf $(BUILD)
