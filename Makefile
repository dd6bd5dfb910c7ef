# The two entry points of the README. Everything else lives in scripts/.
.PHONY: run test deps build clean

deps:
	sh scripts/deps.sh

build: deps
	sh scripts/build.sh build

run: deps
	sh scripts/run.sh

test: deps
	sh scripts/test.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz
