# A thin layer over the CMake presets. The two commands a newcomer needs:
#   make demo   install what is missing, build, and run the guide's main job
#   make test   install what is missing, build, and pass the tests
.PHONY: demo test build asan bench eval fuzz deps clean format

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

deps:
	@scripts/deps.sh

build: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS)

demo: build
	build/dev/apps/guide/guide demo

test: build
	GUIDE_DEPS_OPTIONAL=1 scripts/deps.sh || echo "test: optional test peers could not be installed; their tests will skip"
	ctest --preset dev -j $(JOBS)

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench: build
	@for b in build/dev/bench/bench_*; do echo "== $$b"; $$b --benchmark_counters_tabular=true; done

# The tracker over the whole generated evaluation set (rendered first): docs/tracker.md.
eval: build
	@cmake --build --preset dev --target tracker_eval

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
