# A thin layer over the CMake presets. The two commands a newcomer needs:
#   make demo   install what is missing, build the program and its content, run the demo
#   make test   install what is missing, build everything, pass the tests
# Each installs the Debian packages it needs (scripts/deps.sh) before the first build.
# Others: make asan, bench, eval, fuzz, format, check (format, layers, tidy), install, clean,
# web (the WebAssembly build, docs/web.md), web-compare (its traces against the native ones).
.PHONY: demo test build asan bench eval fuzz deps deps-checks clean format check install web web-compare

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

deps:
	@scripts/deps.sh

deps-checks:
	@scripts/deps.sh checks

build: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS)

demo: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS) --target guide_demo
	build/dev/apps/guide/guide demo

test: build
	@scripts/web-test-site.sh
	ctest --preset dev -j $(JOBS)

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench: build
	@for b in build/dev/bench/bench_*; do echo "== $$b"; $$b --benchmark_counters_tabular=true; done

# The tracker over the generated evaluation set and the real-picture set (both rendered first),
# with the naive ORB and SIFT baselines on the real one: docs/tracker.md.
eval: build
	@cmake --build --preset dev --target tracker_eval

# Builds the fuzz targets and runs each briefly over its corpus (a minute in all); for a longer
# run: scripts/fuzz-briefly.sh SECONDS
fuzz: deps-checks
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	scripts/fuzz-briefly.sh 60

format: deps-checks
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

check: deps-checks build
	scripts/check-format.sh
	scripts/check-layers.sh
	scripts/check-tidy.sh

# The WebAssembly build into build/web/: the libraries built once per machine from Debian's
# sources (scripts/web-deps.sh, cached outside the checkout), the native build's demo city and
# its walk decoded for the web build, then the guide with emscripten (preset web).
web: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS) --target guide guide_demo democity_walk_web
	@scripts/web-deps.sh >/dev/null
	@cmake --preset web -DGUIDE_WEB_DEPS="$$(scripts/web-deps.sh --prefix)" >/dev/null
	@cmake --build --preset web -j $(JOBS)

# Every scripted scenario played natively and in the web build, their traces compared.
web-compare: web
	scripts/web-trace-compare.sh

install: build
	cmake --install build/dev --prefix $(PREFIX) --strip

clean:
	rm -rf build
