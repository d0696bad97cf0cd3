# make demo / make test: install what is missing, configure, build what they
# run and run it.
# make package: the Debian package, from a build of its own for /usr.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
SANITIZE   ?= OFF
WERROR     ?= OFF
JOBS       ?= $(shell nproc)
PACKAGE_BUILD ?= build-package

PACKAGES := build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev \
            libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libftdi1-dev \
            qt6-base-dev qt6-multimedia-dev dpkg-dev file scdoc man-db bash-completion gettext clang-format

.PHONY: all deps configure build package test demo clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  $$sudo apt-get update && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DMARVOLT_SANITIZE=$(SANITIZE) -DMARVOLT_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Writes $(PACKAGE_BUILD)/marvolt_<version>_<arch>.deb. dpkg-shlibdeps (dpkg-dev)
# finds the dependencies, with file to tell the binaries apart.
package: deps
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_INSTALL_PREFIX=/usr -DMARVOLT_UDEV_RULES_DIR=/usr/lib/udev/rules.d \
	  -DMARVOLT_BUILD_TESTS=OFF -DMARVOLT_BUILD_BENCH=OFF
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cmake --build $(PACKAGE_BUILD) --target package

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Builds only what the demo runs (the CMake target demo_programs).
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target demo_programs
	tools/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(PACKAGE_BUILD)
