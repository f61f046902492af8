#!/usr/bin/env bash
# Installs what is missing, builds, and renders the bundled sample frame (bright lights on a dark
# night scene) through the OpenCL plug-in with the project's own OFX host. Writes to out/:
#   sample.png            the frame as it goes in
#   halation-default.png  the plug-in at its default settings
#   halation.png          a stronger setting that shows the glow at this frame size
#   before-after.png      sample.png beside halation.png
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

build="${VORANTEL_BUILD_DIR:-$root/build}"
out="$root/out"
mkdir -p "$out"
bundle="$build/bundles/VorantelHalationOpenCL_x86_64_v5.ofx.bundle"
host="$build/ofx/host/vorantel-ofx-host"
frames="$build/ofx/plugin/vorantel-sample-frame"

# The plug-in's user container (profile databases) and log file stay inside out/.
export VORANTEL_USER_LOCAL="${VORANTEL_USER_LOCAL:-$out/user}"
export VORANTEL_LOGFILE="${VORANTEL_LOGFILE:-$out/VorantelPluginLog.txt}"

cp "$build/samples/night-lights.png" "$out/sample.png"
"$host" --opencl "$bundle" "$out/sample.png" "$out/halation-default.png"
"$host" --opencl \
  --set halationDiffusion=60 --set halationSaveLights=50 --set halationPower=70 \
  "$bundle" "$out/sample.png" "$out/halation.png"
"$frames" compare "$out/sample.png" "$out/halation.png" "$out/before-after.png"

echo "Rendered with $(basename "$bundle") through the OpenCL host road:"
for f in sample.png halation-default.png halation.png before-after.png; do
  echo "  out/$f"
done
