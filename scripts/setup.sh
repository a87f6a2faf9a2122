#!/bin/sh
# Installs what Korvalt needs to build, run and test, on Debian or Ubuntu.
# Only missing packages are installed; a machine that has them all is left alone.
set -eu

PACKAGES="
cmake
make
g++
pkg-config
clang
libclang-rt-dev
qt6-base-dev
qt6-wayland
portaudio19-dev
libexpat1-dev
libgtest-dev
libgmock-dev
libbenchmark-dev
sox
ecasound
pulseaudio
pulseaudio-utils
libasound2-plugins
pipewire
pipewire-pulse
wireplumber
dbus-daemon
python3-dbus
python3-gi
jackd2
libjack-jackd2-dev
fonts-dejavu-core
xvfb
libsndfile1-dev
libsoxr-dev
desktop-file-utils
shared-mime-info
appstream
man-db
dpkg-dev
file
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi

echo "Installing:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to give the audio group realtime priority; the tests run its dummy
# driver without realtime, so the answer is no and nothing is asked.
if echo "$missing" | grep -q jackd2; then
    echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
fi
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update -q </dev/null
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends $missing </dev/null
