# The README's two commands:
#   make run   builds the release runner and plays the demo game (or GAME=path)
#   make test  builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/asan
DEMO_GAME := $(RELEASE_DIR)/demo/data.win
GAME ?=

.PHONY: run test deps build-release build-test clean

deps:
	@bash scripts/install-deps.sh

build-release: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build-release
	@$(RELEASE_DIR)/zentravik -game "$(if $(GAME),$(GAME),$(DEMO_GAME))"

build-test: deps
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_SANITIZE=ON -DZK_TESTS=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

test: build-test
	@cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  SDL_VIDEODRIVER=dummy ALSOFT_DRIVERS=null ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
