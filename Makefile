# make run: install what is missing, build and start the program.
# make test: install what is missing, build, and run every test (also under ASan and UBSan).
# On a machine without make, ./build.sh run|test installs make first and then calls these.
JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_ASAN ?= build-asan

.PHONY: run test deps build build-asan check check-asan bench

run: deps build
	./$(BUILD)/pictexa

test: deps build build-asan check check-asan

deps:
	tools/install-deps

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

build-asan:
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DPICTEXA_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j$(JOBS)

check:
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

check-asan:
	cd $(BUILD_ASAN) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)
