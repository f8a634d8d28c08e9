# The two commands of the README. Both install what is missing first.
.PHONY: run test build setup clean

JOBS ?= $(shell nproc)

setup:
	@scripts/setup.sh

# Only the client and its libraries: tests are built by `make test`.
build: setup
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS) --target zorvoplexa

run: build
	./build/dev/src/zorvoplexa

test: setup
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	scripts/run-tests.sh --preset ci -j $(JOBS)

clean:
	rm -rf build
