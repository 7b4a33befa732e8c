# asterism: one entry point for building, serving, testing and benchmarking.
#
#   make            build everything into build/ (programs in build/bin/,
#                   generated data in build/data/, the web app in build/web/dist/)
#   make run        the above, then serve the app on http://127.0.0.1:8080
#   make test       the formatting check, unit, scenario and server tests
#                   (sanitized debug build), then the browser tests against
#                   the built web app
#   make bench      benchmarks on the release build and the web app
#   make format     format the C++ sources as .clang-format says
#   make format-check  fail, naming them, when any C++ source is not formatted
#   make clean      remove build/
#
# Every piece must be there: a program the release build does not make, a
# missing web build, no browser tests or no benchmarks stop the target with
# a message naming what is missing, as does a piece that fails.

SHELL := /bin/bash
.SHELLFLAGS := -euo pipefail -c
.DEFAULT_GOAL := all
.DELETE_ON_ERROR:
# Targets run one after another; each build uses all cores by itself.
.NOTPARALLEL:

# All cores, capped: a sanitized C++20 translation unit with JSON headers takes
# about a gigabyte, and the machine has 24 GB.
JOBS ?= $(shell n=$$(nproc); echo $$(( n > 16 ? 16 : n )))

BUILD := build
BIN := $(BUILD)/bin
DATA := $(BUILD)/data
DIST := $(BUILD)/web/dist

# The programs linked into build/bin from the release build, each with the
# folder whose CMakeLists.txt defines it.
PROGRAMS := skysim:tools/skysim asterism:src/server catalogue:tools/catalogue scenebuild:tools/scenebuild

# Debian's emcc needs this for its node-based optimiser passes.
export NODE_PATH := /usr/share/nodejs

# File kinds that get precompressed .br and .gz siblings in the web app.
COMPRESS_EXT := html js mjs css json wasm svg webmanifest txt bin map


.PHONY: all run test bench clean bootstrap native release debug data programs web dist \
        unit e2e format format-check

all: bootstrap release programs data web

bootstrap:
	@bash scripts/bootstrap.sh

# Configure a preset's tree when it is new or older than the presets or the
# web toolchain; after that the build re-runs CMake by itself whenever a
# CMakeLists.txt changes.
configure = t=$(BUILD)/$(1)/build.ninja; \
	if [[ ! -f $$t || CMakePresets.json -nt $$t || cmake/toolchain-web.cmake -nt $$t ]]; then \
	  cmake --preset $(1) >/dev/null; \
	fi

release: bootstrap
	@$(call configure,release)
	cmake --build --preset release -j $(JOBS)

debug: bootstrap
	@$(call configure,debug)
	cmake --build --preset debug -j $(JOBS)

# build/bin/NAME -> ../release/bin/NAME for each program the release build
# defines; one that it did not build stops the target.
programs: release
	@mkdir -p $(BIN)
	@for entry in $(PROGRAMS); do \
	  name=$${entry%%:*}; dir=$${entry#*:}; \
	  if [[ -x $(BUILD)/release/bin/$$name ]]; then \
	    ln -sfn ../release/bin/$$name $(BIN)/$$name; \
	  else \
	    rm -f $(BIN)/$$name; \
	    echo "make: $$dir did not build $$name ($(BUILD)/release/bin/$$name)" >&2; exit 1; \
	  fi; \
	done

# Generated data (catalogue, scene files) is written by the native build into
# build/release/data; build/data mirrors it for the programs and the web app.
data: release
	@mkdir -p $(DATA)
	@if [[ -d $(BUILD)/release/data ]]; then cp -a $(BUILD)/release/data/. $(DATA)/; fi

# The web app: the Emscripten build writes asterism.js, asterism.wasm and its
# static files into build/web/dist; the generated data goes to dist/data; then
# every text and wasm file gets .br and .gz siblings for the server to send.
web: data
	@[[ -f src/web/CMakeLists.txt ]] || { echo "make: src/web/CMakeLists.txt is missing; the web app cannot be built" >&2; exit 1; }
	@$(call configure,web)
	cmake --build --preset web -j $(JOBS)
	@$(MAKE) --no-print-directory dist

dist:
	@[[ -f $(DIST)/index.html ]] || { echo "make: the web build wrote no $(DIST)/index.html" >&2; exit 1; }
	@mkdir -p $(DIST)/data
	@if compgen -G "$(DATA)/*" >/dev/null; then cp -a $(DATA)/. $(DIST)/data/; fi
	@bash scripts/precompress.sh $(DIST) $(COMPRESS_EXT)

run: all
	@[[ -x $(BIN)/asterism ]] || { echo "make: $(BIN)/asterism is not built (src/server)" >&2; exit 1; }
	@[[ -f $(DIST)/index.html ]] || { echo "make: the web app is not built ($(DIST)/index.html)" >&2; exit 1; }
	@echo "asterism: serving $(DIST) on http://127.0.0.1:8080 (Ctrl-C stops)"
	$(BIN)/asterism serve --webroot $(DIST)

# The formatting check first (it takes seconds); unit, scenario and server
# tests run in the sanitized debug build; the browser tests then run against
# the same build/ that `make run` serves.
test: format-check unit all e2e

unit: debug
	ctest --preset debug -j $(JOBS)

e2e: all
	@compgen -G "tests/e2e/*.test.mjs" >/dev/null || { echo "make: no browser tests in tests/e2e" >&2; exit 1; }
	node --test --test-concurrency=1 tests/e2e/

# The C++ sources of src/, tools/ and tests/ (generated tables aside), with
# Debian's clang-format and the committed .clang-format.
format: bootstrap
	@bash scripts/format.sh

format-check: bootstrap
	@bash scripts/format.sh --check

bench: bootstrap release programs data web
	@found=0; \
	for b in $(BUILD)/release/bin/*_bench; do \
	  [[ -x $$b ]] || continue; found=1; \
	  echo "== $$b"; $$b; \
	done; \
	for s in tests/bench/*.mjs tests/bench/*.sh; do \
	  [[ -f $$s ]] || continue; found=1; \
	  echo "== $$s"; \
	  case $$s in *.mjs) node $$s ;; *.sh) bash $$s ;; esac; \
	done; \
	(( found )) || { echo "make: no benchmarks built or in tests/bench" >&2; exit 1; }

clean:
	rm -rf $(BUILD)
