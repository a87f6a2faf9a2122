#!/bin/sh
# Fails when a source of audio/ or model/ includes a Qt or PortAudio header.
root=${1:?usage: check-layering.sh SOURCE_ROOT}
hits=$(grep -rnE '#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]|qt|portaudio|pa_)' \
    "$root/audio" "$root/model" 2>/dev/null)
if [ -n "$hits" ]; then
    echo "the plain layers must not include these:"
    echo "$hits"
    exit 1
fi
echo "audio/ and model/ include no Qt or PortAudio headers"
