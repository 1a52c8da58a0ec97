# The two commands of the README: `make run` and `make test`.
# Everything else here is a step they call, or `make bench`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/asan
TSAN_DIR := build/tsan
BENCH_DIR := build/bench
CONFIGURE := cmake -G Ninja -Wno-dev
# Test builds serve every default address from this machine: no test resolves
# or dials an outside name.
TEST_SETTINGS := -DQUORL_TEST_BUILD=ON -DQUORL_DEFAULT_SERVICE=127.0.0.1 -DQUORL_WERROR=ON

.PHONY: run test setup lint build test-build test-asan test-tsan bench clean

run: build
	$(RELEASE_DIR)/quorl

test: setup lint test-asan test-tsan

setup:
	scripts/setup

build: setup
	$(CONFIGURE) -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# The C++ sources against .clang-format, every script against web/eslint.config.js.
lint:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
	web/node_modules/.bin/eslint -c web/eslint.config.js web desktop

# ASan+UBSan build; every label: unit, integration, e2e, netns, web.
test-asan:
	$(CONFIGURE) -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DQUORL_SANITIZER=address $(TEST_SETTINGS)
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && LSAN_OPTIONS=suppressions=$(CURDIR)/desktop/tests/lsan.supp \
	  UBSAN_OPTIONS=suppressions=$(CURDIR)/desktop/tests/ubsan.supp:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -LE "tsan|bench"

# ThreadSanitizer build of the concurrent tests (label tsan).
test-tsan:
	$(CONFIGURE) -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DQUORL_SANITIZER=thread $(TEST_SETTINGS)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target unit_tests integration_tests
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L tsan

bench: setup
	$(CONFIGURE) -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DQUORL_TEST_BUILD=ON -DQUORL_DEFAULT_SERVICE=127.0.0.1
	cmake --build $(BENCH_DIR) -j $(JOBS)
	cd $(BENCH_DIR) && ctest -V -L bench

clean:
	rm -rf build
