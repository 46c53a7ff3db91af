# make run: install what is missing, build and start the program.
# make test: install what is missing, build, and run every test (also under ASan and UBSan).
# On a machine without make, ./build.sh run|test installs make first and then calls these.
JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
TSAN_LOGS = $(abspath $(BUILD_TSAN))/tsan-logs

.PHONY: run test deps build build-asan check check-asan bench tsan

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

# make tsan: a ThreadSanitizer build (build-tsan) and one run of every test under it; not part of
# make test. Each report goes to build-tsan/tsan-logs/report.PROGRAM.PID and the target ends with
# a list of those files. Qt, glib and the image libraries are not built for the sanitizer: the
# reports that lie in them are hidden by tools/tsan/suppressions.txt (liborc's are not: its race
# is real), and G_SLICE=always-malloc hands glib's slices to the sanitizer's malloc. Qt starts
# programs with a clone that shares the parent's memory, after which the sanitizer refuses new
# threads: tools/tsan/cloneAsFork.c, preloaded for this run only, makes that a plain fork. The
# longest access history (history_size=7) keeps the earlier access's stack, which the suppressions
# are matched against, in reports of long runs.
tsan:
	cmake -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTEXA_TSAN=ON
	cmake --build $(BUILD_TSAN) -j$(JOBS)
	cc -shared -fPIC -O2 -Wall -o $(BUILD_TSAN)/cloneAsFork.so tools/tsan/cloneAsFork.c -ldl
	rm -rf $(TSAN_LOGS) && mkdir -p $(TSAN_LOGS)
	cd $(BUILD_TSAN) && QT_QPA_PLATFORM=offscreen G_SLICE=always-malloc LD_PRELOAD=$(abspath $(BUILD_TSAN))/cloneAsFork.so \
	  TSAN_OPTIONS="suppressions=$(abspath tools/tsan/suppressions.txt) log_path=$(TSAN_LOGS)/report log_exe_name=1 second_deadlock_stack=1 history_size=7" \
	  ctest --output-on-failure -j$(JOBS); status=$$?; \
	  echo "ThreadSanitizer reports: $$(ls $(TSAN_LOGS) | wc -l) files in $(TSAN_LOGS)"; ls $(TSAN_LOGS); exit $$status
