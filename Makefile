# Two entry points: `make run` builds and starts pel, `make test` builds and
# runs every test. Both install what the build needs on a fresh machine.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
MANDIR ?= $(PREFIX)/share/man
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

# pel ends with 1 after a run that went well (the program always has), so
# only 2 and above are failures here.
run: build
	@status=0; $(BUILD)/pel $(ARGS) || status=$$?; \
	if [ $$status -gt 1 ]; then echo "pel ended with status $$status" >&2; exit $$status; fi

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD)/bench/engine_bench

install: build
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(MANDIR)/man1
	install -m 755 $(BUILD)/pel $(BUILD)/autopel $(DESTDIR)$(PREFIX)/bin/
	install -m 644 doc/pel.1 doc/autopel.1 $(DESTDIR)$(MANDIR)/man1/

clean:
	rm -rf $(BUILD)
