BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build test run clean bench load

deps:
	bash scripts/install-deps

build: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	bash scripts/run-demo

bench: build
	BUILD=$(BUILD) bash bench/login.sh

load: build
	ZELVARK_LOAD_TESTS=1 bash scripts/install-deps
	BUILD=$(BUILD) bash bench/web_load.sh
	BUILD=$(BUILD) bash bench/console_load.sh

clean:
	rm -rf $(BUILD)
