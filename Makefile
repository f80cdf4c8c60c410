# Entry points for people and CI. Each target does its own set-up.
JOBS ?= $(shell nproc)
.PHONY: setup configure-dev build-dev test test-tsan bench release format lint lint-threads clean

setup:
	@bash scripts/setup

build/dev/build.ninja: CMakeLists.txt CMakePresets.json | setup
	cmake --preset dev >/dev/null

build/release/build.ninja: CMakeLists.txt CMakePresets.json | setup
	cmake --preset release >/dev/null

build/tsan/build.ninja: CMakeLists.txt CMakePresets.json | setup
	cmake --preset tsan >/dev/null

build-dev: setup build/dev/build.ninja
	cmake --build --preset dev -j $(JOBS)

release: setup build/release/build.ninja
	cmake --build --preset release -j $(JOBS)

test: build-dev
	ctest --preset dev -j $(JOBS)

test-tsan: setup build/tsan/build.ninja
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# The reference figures' packages are large (PCL): only the benchmarks install them.
bench: setup build/release/build.ninja
	@bash scripts/setup --reference
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target benches
	@bash scripts/bench build/release/bench --benchmark_min_time=0.2

format:
	@git ls-files '*.h' '*.cpp' | xargs -r clang-format -i

lint: build/dev/build.ninja lint-threads
	@git ls-files 'src/*.cpp' 'tools/*.cpp' | xargs -r clang-tidy -p build/dev --quiet

# Clang's thread-safety analysis of the locking annotations over the whole tree (build/lint).
lint-threads: setup
	cmake --preset lint >/dev/null
	cmake --build --preset lint -j $(JOBS)

clean:
	rm -rf build

# The havrelo executable, optimised, and the files it reads from its build folder (its icon).
.PHONY: build-app app demo
build-app: setup build/release/build.ninja
	cmake --build --preset release -j $(JOBS) --target havrelo havrelo_files

# Opens the app in a window (needs a display); the simulated phone walks the two-room home.
app: build-app
	MESA_SHADER_CACHE_DISABLE=true build/release/src/app/havrelo app

# A headless tour of the app on a fresh data folder: every page and step as a screenshot in out/,
# a restart on the same folder, and out/contact-sheet.png with every page captioned.
TOUR_DATA := out/tour-data
# The services' addresses point at a closed local port and the search for bridges on the LAN is
# off: the tour shows what the pages say when no service answers, and never leaves the machine.
demo: export HAVRELO_HUE_DISCOVERY_URL = http://127.0.0.1:9/
demo: export HAVRELO_SMARTTHINGS_API_BASE = http://127.0.0.1:9
demo: export HAVRELO_HUE_LAN_DISCOVERY = off
demo: build-app
	cmake --build --preset release -j $(JOBS) --target placement-preview
	rm -rf $(TOUR_DATA) out/tour-export out/[0-9][0-9]-*.png out/contact-sheet.png
	mkdir -p out
	MESA_SHADER_CACHE_DISABLE=true build/release/src/app/havrelo app --headless \
	  --data-dir $(TOUR_DATA)/data --cache-dir $(TOUR_DATA)/cache \
	  --script scripts/demo/tour.txt --screenshot-dir out
	MESA_SHADER_CACHE_DISABLE=true build/release/src/app/havrelo app --headless \
	  --data-dir $(TOUR_DATA)/data --cache-dir $(TOUR_DATA)/cache \
	  --script scripts/demo/tour-restart.txt --screenshot-dir out
	rm -rf $(TOUR_DATA)-manual
	MESA_SHADER_CACHE_DISABLE=true build/release/src/app/havrelo app --headless --manual \
	  --data-dir $(TOUR_DATA)-manual/data --cache-dir $(TOUR_DATA)-manual/cache \
	  --script scripts/demo/manual-walk.txt --screenshot-dir out
	# Names as people type them on a widget's plate: Chinese, and an emoji.
	for shot in "49-plate-chinese 3 客厅灯" "50-plate-emoji 0 Nachtlicht 🌙"; do \
	  set -- $$shot; name=$$1 style=$$2; shift 2; \
	  rm -rf $(TOUR_DATA)-plate; \
	  MESA_SHADER_CACHE_DISABLE=true build/release/tools/placementpreview/placement-preview --mode gallery \
	    --gallery-style $$style --gallery-name "$$*" --distance 1 --script scripts/demo/widget-gallery.txt \
	    --screenshot-dir $(TOUR_DATA)-plate/shot --data-dir $(TOUR_DATA)-plate/data || exit 1; \
	  mv $(TOUR_DATA)-plate/shot/widget-gallery.png out/$$name.png; \
	done
	MESA_SHADER_CACHE_DISABLE=true build/release/src/app/havrelo contact-sheet out/contact-sheet.png \
	  $$(ls out/[0-9][0-9]-*.png)

# The same tour on a phone-sized screen (1080 x 2340 with a cut-out and a gesture bar) into
# out/phone/, with its own contact sheet.
PHONE_DATA := out/phone-data
.PHONY: demo-phone
demo-phone: export HAVRELO_HUE_DISCOVERY_URL = http://127.0.0.1:9/
demo-phone: export HAVRELO_SMARTTHINGS_API_BASE = http://127.0.0.1:9
demo-phone: export HAVRELO_HUE_LAN_DISCOVERY = off
demo-phone: build-app
	rm -rf $(PHONE_DATA) out/phone
	mkdir -p out/phone
	MESA_SHADER_CACHE_DISABLE=true build/release/src/app/havrelo app --headless \
	  --size 1080x2340 --safe-area 110,66 --data-dir $(PHONE_DATA)/data --cache-dir $(PHONE_DATA)/cache \
	  --script scripts/demo/tour.txt --screenshot-dir out/phone
	MESA_SHADER_CACHE_DISABLE=true build/release/src/app/havrelo app --headless \
	  --size 1080x2340 --safe-area 110,66 --data-dir $(PHONE_DATA)/data --cache-dir $(PHONE_DATA)/cache \
	  --script scripts/demo/tour-restart.txt --screenshot-dir out/phone
	MESA_SHADER_CACHE_DISABLE=true build/release/src/app/havrelo contact-sheet out/phone/contact-sheet.png \
	  $$(ls out/phone/[0-9][0-9]-*.png)

# The local stand-in for the Hue discovery service, Hue bridges and the SmartThings API.
.PHONY: devicelab
devicelab: setup build/release/build.ninja
	cmake --build --preset release -j $(JOBS) --target havrelo-devicelab
	build/release/tools/devicelab/havrelo-devicelab $(ARGS)

# libFuzzer targets (clang) for the home/frame reader, the point-line parser, the mesh-file parser
# (OBJ+MTL, PLY, glTF, GLB) and its child's home record, each run for FUZZ_SECONDS from the seed
# files; new inputs collect in build/fuzz/corpus-*, crashes in build/fuzz (the mesh targets' in
# build/fuzz/artifacts-*, each replayed through the child process that must contain it).
# test-fuzz is the short run CI makes.
FUZZ_SECONDS ?= 60
.PHONY: fuzz test-fuzz
fuzz: setup
	cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DFUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	cmake --build build/fuzz -j $(JOBS)
	ctest --test-dir build/fuzz -j 2 --output-on-failure

test-fuzz:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=20

# The Debian package, build/release/havrelo_<version>_<arch>.deb, from the release build: only the
# two programs and the files installed with them are built for it. CI installs it and runs it.
.PHONY: package
package: setup build/release/build.ninja
	@bash scripts/setup --packaging
	cmake --build --preset release -j $(JOBS) --target havrelo_files
	cd build/release && cpack -G DEB
