# The README's two commands:
#   make run   builds the release runner and plays the demo game (or GAME=path);
#              `make` alone does the same
#   make test  builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
#              (ZK_WERROR=ON: a warning stops the build, as in CI; ZK_BENCH=ON: the
#              benchmarks are built too)
#   make fuzz  builds the fuzz targets with clang and runs each for FUZZ_SECONDS,
#              FUZZ_JOBS of them at once (FUZZ_TARGETS: only those named)
#   make install  builds the release runner and installs it, its manual page, the
#              README and the pages of docs/ under $(DESTDIR)$(PREFIX)
#              (PREFIX=/usr/local by default)
# Each installs the Debian packages it needs first (scripts/install-deps.sh).
#   make uninstall  removes what make install put there (same DESTDIR and PREFIX)
#   make help  lists these commands
# CC and CXX choose the compilers of the release and test builds.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/asan
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
FUZZ_TARGETS ?=
DEMO_GAME := $(RELEASE_DIR)/demo/data.win
GAME ?=
PREFIX ?= /usr/local
DESTDIR ?=
DOCDIR = $(PREFIX)/share/doc/zentravik
# The pages of docs/ for players and game authors; the maintainers' notes stay
# with the source.
DOC_PAGES := $(filter-out docs/maintainers.md,$(wildcard docs/*.md))
# Warnings stop the test build only where asked (CI asks): a newer compiler's
# new warning must not stop a player's `make test`.
ZK_WERROR ?= OFF
ZK_BENCH ?= OFF

# `make` alone does what the README's first command does.
.DEFAULT_GOAL := run

.PHONY: run test fuzz install uninstall help deps deps-run deps-test deps-fuzz build-release build-test build-fuzz clean

help:
	@echo 'make run        build the runner and play the demo game (GAME=path: another game)'
	@echo 'make test       build with the sanitizers and run every test'
	@echo 'make install    install the runner, its manual page and guides (PREFIX, DESTDIR)'
	@echo 'make uninstall  remove what make install put there'
	@echo 'make fuzz       build the fuzz targets with clang and run them'
	@echo 'make clean      remove build/'

deps:
	@bash scripts/install-deps.sh

deps-run:
	@bash scripts/install-deps.sh run

deps-test:
	@bash scripts/install-deps.sh test $(if $(filter ON,$(ZK_BENCH)),bench)

deps-fuzz:
	@bash scripts/install-deps.sh fuzz

# CMake keeps the compilers it found when it first made a build folder: a
# folder made with others than CC and CXX name now (cc and c++ when unset) is
# configured afresh.
CONFIGURE = cc=$$(command -v "$${CC:-cc}") && cxx=$$(command -v "$${CXX:-c++}") || \
	  { echo "make: no compiler $${CC:-cc} or $${CXX:-c++} found" >&2; exit 1; }; \
	cached() { sed -n "s/^$$1:[A-Z]*=//p" "$(1)/CMakeCache.txt"; }; \
	fresh=; if [ -f "$(1)/CMakeCache.txt" ] && \
	  [ "$$(cached CMAKE_C_COMPILER) $$(cached CMAKE_CXX_COMPILER)" != "$$cc $$cxx" ]; then fresh=--fresh; fi; \
	CC=$$cc CXX=$$cxx cmake $$fresh -S . -B "$(1)" -G Ninja

build-release: deps-run
	@$(call CONFIGURE,$(RELEASE_DIR)) -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

# GAME reaches the runner through the environment, unexpanded and never parsed
# by a shell: quotes, blanks, $ and backslashes in its path arrive as given.
run: export ZK_RUN_GAME := $(value GAME)
run: build-release
	@$(RELEASE_DIR)/zentravik -game "$${ZK_RUN_GAME:-$(DEMO_GAME)}"

build-test: deps-test
	@$(call CONFIGURE,$(TEST_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_SANITIZE=ON -DZK_TESTS=ON \
	  -DZK_WERROR=$(ZK_WERROR) -DZK_BENCH=$(ZK_BENCH) >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

test: build-test
	@cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  SDL_VIDEODRIVER=dummy ALSOFT_DRIVERS=null ctest --output-on-failure -j $(JOBS)

build-fuzz: deps-fuzz
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DZK_SANITIZE=ON -DZK_FUZZ=ON -DZK_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets

fuzz: build-fuzz
	@FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_TARGETS="$(FUZZ_TARGETS)" bash tools/fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# The manual page names the README where this install puts it: the path is
# written for groff (a blank, a '-', a '\' or a '"' escaped), then for sed.
install: build-release
	install -d "$(DESTDIR)$(PREFIX)/bin" "$(DESTDIR)$(PREFIX)/share/man/man1" "$(DESTDIR)$(DOCDIR)"
	install -m 755 $(RELEASE_DIR)/zentravik "$(DESTDIR)$(PREFIX)/bin/zentravik"
	doc=$$(printf '%s' "$(DOCDIR)" | sed 's/\\/\\(rs/g; s/[ -]/\\&/g; s/"/\\(dq/g; s/[|&\\]/\\&/g'); \
	  sed "s|/usr/local/share/doc/zentravik|$$doc|" zentravik.1 >"$(DESTDIR)$(PREFIX)/share/man/man1/zentravik.1"
	chmod 644 "$(DESTDIR)$(PREFIX)/share/man/man1/zentravik.1"
	install -m 644 README.md "$(DESTDIR)$(DOCDIR)/README.md"
	$(if $(DOC_PAGES),install -d "$(DESTDIR)$(DOCDIR)/docs")
	$(if $(DOC_PAGES),install -m 644 $(DOC_PAGES) "$(DESTDIR)$(DOCDIR)/docs")

# The folders install made for the documentation go too when nothing else is in them.
uninstall:
	rm -f "$(DESTDIR)$(PREFIX)/bin/zentravik" "$(DESTDIR)$(PREFIX)/share/man/man1/zentravik.1" \
	  "$(DESTDIR)$(DOCDIR)/README.md" $(foreach p,$(DOC_PAGES),"$(DESTDIR)$(DOCDIR)/$(p)")
	for d in "$(DESTDIR)$(DOCDIR)/docs" "$(DESTDIR)$(DOCDIR)"; do \
	  if [ -d "$$d" ]; then rmdir --ignore-fail-on-non-empty "$$d"; fi; \
	done

clean:
	rm -rf build
