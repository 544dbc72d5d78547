#!/usr/bin/env bash
# Sets up, builds and converts the bundled example map into build/example/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target zelmbuild housepick zelm
mkdir -p build/example
cd build/example
../release/src/cli/zelmbuild ../../examples/moscow-2013.mp -o moscow-2013.zelm --report buildlog.html
ls -l moscow-2013.zelm buildlog.html
