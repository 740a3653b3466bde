# Two commands set up a fresh Debian machine:
#   make run    install what is missing, build the release program, start it
#   make test   the same set-up, then build release and sanitizer builds and run every test
PREFIX  ?= /usr/local
DESTDIR ?=
JOBS    ?= $(shell nproc 2>/dev/null || echo 4)

PACKAGES = g++ cmake make libncurses-dev googletest libgtest-dev python3

.PHONY: all run test deps build build-asan install bench fuzz clean

all: build

deps:
	@./tools/ensure-deps $(PACKAGES)

# The release program is compiled with profile feedback: an instrumented
# build in build/pgo is trained first (tools/pgo-train).
build: deps
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVESK_PGO=ON >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)

run: build
	@exec ./build/vesk

test: build build-asan
	@./tools/run-tests build build-asan

install: build
	@DESTDIR=$(DESTDIR) cmake --install build --prefix $(PREFIX) --strip

BENCH_PEERS = dash mksh ksh zsh yash busybox

bench: build
	@./tools/ensure-deps $(BENCH_PEERS)
	@./bench/run

FUZZ_TIME ?= 60

fuzz: deps
	@./tools/ensure-deps clang libclang-rt-dev
	@FUZZ_TIME=$(FUZZ_TIME) ./tools/run-fuzz

clean:
	rm -rf build build-asan build-fuzz
