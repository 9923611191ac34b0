#!/usr/bin/env bash
# Builds everything that is missing, then runs the engine on the sample document.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
python3 tools/render_sample.py samples/invoice.html build/invoice.pdf
