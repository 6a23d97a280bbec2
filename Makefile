# Two entry points: `make run` builds and starts pel, `make test` builds and
# runs every test. Both install what the build needs on a fresh machine.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
ARGS ?=

.PHONY: all deps configure build run test bench install clean

all: build

deps:
	@bash scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	@bash scripts/setup.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/pel $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD)/bench/engine_bench

install: build
	install -d $(DESTDIR)$(PREFIX)/bin
	install -m 755 $(BUILD)/pel $(DESTDIR)$(PREFIX)/bin/pel
	@if [ -f $(BUILD)/autopel ]; then install -m 755 $(BUILD)/autopel $(DESTDIR)$(PREFIX)/bin/autopel; fi

clean:
	rm -rf $(BUILD)
