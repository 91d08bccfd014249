#!/usr/bin/env bash
# The demo: a fresh box root, the box's programs started in it as the boot
# scripts would, and after a while a screenshot and a summary.
#   tools/demo.sh <build dir> <root dir> <seconds>
set -euo pipefail
build=$(cd "$1" && pwd)
root=$2
seconds=$3

if [ -d "$root" ]; then "$build/tools/boxroot" destroy "$root"; fi
"$build/tools/boxroot" create "$root"
root=$(cd "$root" && pwd)
mkdir -p "$root/log" "$root/screenshots"
export BOX_ROOT="$root"
export BOX_FB="$root/dev/fb0"

# The box leaves its factory settings files in /kyx; a box without them
# would restore them and reboot first. The demo's screen is 1280 x 720.
if [ ! -e "$root/kyx/config.ini" ]; then
  printf '%s\n' OUTPUT_PORT_TYPE=HDMI OUTPORT_RESOLUTION=720p DISPLAY_STORAGE=SD DISPLAY_INTERVAL=0 \
    DISPLAY_TRANSITION_EFFECT=1 DISPLAY_AUDIO_VOLUME=0 DISPLAY_LOOP_MODE=0 OPTION_LANGUAGE=0 \
    OPTION_POWERONOFF=off BOX_LOCATION=MV210 DISPLAY_LOOP_RATIO=0 OPTION_TIMEZONE=0 >"$root/kyx/config.ini"
fi
if [ ! -e "$root/kyx/network.ini" ]; then
  printf '%s\n' CMS_IP= CMS_PORT= LAN_DHCP=1 LAN_IP= LAN_NETMASK= LAN_PDNS= LAN_GATEWAY= >"$root/kyx/network.ini"
  chmod 600 "$root/kyx/network.ini"
fi

started=()
# The boot scripts start the controller and the front end; the rest is
# started by them.
for prog in stagehand showdeck; do
  if [ -x "$build/bin/$prog" ]; then
    "$root/bin/$prog" >"$root/log/$prog.log" 2>&1 &
    started+=("$prog")
  fi
done
# Until the front end is built, tell the controller what the front end tells
# it when its start-up is done: try to play.
if [ -x "$build/bin/stagehand" ] && [ ! -x "$build/bin/showdeck" ]; then
  sleep 1
  "$build/tools/boxq" send 42 state KeyVal=1 || true
fi
if [ ${#started[@]} -eq 0 ]; then
  echo "demo: none of the box's programs is built yet; the root is laid out at $root"
else
  echo "demo: started ${started[*]} in $root"
fi

stop_box() {
  "$build/tools/boxroot" stop "$root" || true
}

shot() {
  if [ -x "$build/tools/screenshot" ] && [ -e "$BOX_FB" ]; then
    "$build/tools/screenshot" "$BOX_FB" "$root/screenshots/$1.png" && echo "demo: screenshot $root/screenshots/$1.png"
  fi
}

if [ "$seconds" = "0" ]; then
  trap 'shot final; stop_box; exit 0' INT TERM
  echo "demo: running until Ctrl-C"
  while true; do sleep 5; shot latest >/dev/null; done
fi
sleep "$seconds"
shot final
stop_box

echo
echo "demo: box root      $root"
echo "demo: program logs  $root/log/"
echo "demo: journal       $root/journal/calls.log (what the box asked of the platform)"
echo "demo: screenshots   $root/screenshots/"
if [ -s "$root/journal/calls.log" ]; then
  echo "demo: last journal lines:"
  "$build/tools/boxroot" journal "$root" | tail -n 15
fi
