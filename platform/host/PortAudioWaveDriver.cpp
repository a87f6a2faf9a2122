#include "platform/host/PortAudioWaveDriver.h"

#include "platform/host/PortAudioWaveStream.h"

#include <QString>
#include <alsa/asoundlib.h>
#include <portaudio.h>
#if KORVALT_HAVE_JACK
#include <jack/jack.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

#if KORVALT_HAVE_JACK
void ignoreJackMessage(const char*) {}

// The JACK host API's devices are left out (maxChannels), yet once initialised with a server
// running, PortAudio keeps a client of it for as long as it runs; if the server goes first,
// Pa_Terminate fails an assertion on closing that client and aborts. A client name that
// PortAudio takes but JACK refuses (longer than JACK's limit) keeps that client from being
// made; ALSA's "jack" device opens clients of its own. Looked up at run time: a PortAudio
// built without JACK has no such call.
void keepPortAudioJackClientOut() {
    using SetClientName = PaError (*)(const char*);
    const auto set = reinterpret_cast<SetClientName>(::dlsym(RTLD_DEFAULT, "PaJack_SetClientName"));
    if (set == nullptr) {
        return;
    }
    // PortAudio keeps the pointer: the name lives as long as the process.
    static const std::string refused(static_cast<size_t>(jack_client_name_size()), 'k');
    set(refused.c_str());
}
#endif

// Channels in the direction; 0 for a device that is left out. PortAudio's JACK host API (19.6,
// as Debian ships it) moves 8 bytes per frame in its blocking reads and writes whatever the
// stream's format: a 16-bit mono read writes four times past the buffer. The streams here are
// blocking, so its devices are left out; JACK is reached through ALSA's "jack" device.
int maxChannels(const PaDeviceInfo* info, WaveDirection direction) {
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    if (api == nullptr || api->type == paJACK) {
        return 0;
    }
    return direction == WaveDirection::Input ? info->maxInputChannels : info->maxOutputChannels;
}

// Pa_Initialize with standard error held on /dev/null: some ALSA plugins (its JACK one) print
// straight to it, past any handler. That holds for the whole process meanwhile, whichever
// thread initialises.
bool initialiseQuietly() {
    std::fflush(stderr);
    const int savedStderr = ::dup(2);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedStderr >= 0 && devNull >= 0) {
        ::dup2(devNull, 2);
    }
    const bool done = Pa_Initialize() == paNoError;
    std::fflush(stderr);
    if (savedStderr >= 0 && devNull >= 0) {
        ::dup2(savedStderr, 2);
    }
    if (devNull >= 0) {
        ::close(devNull);
    }
    if (savedStderr >= 0) {
        ::close(savedStderr);
    }
    return done;
}

} // namespace

PortAudioWaveDriver& PortAudioWaveDriver::instance() {
    static PortAudioWaveDriver driver;
    return driver;
}

PortAudioWaveDriver::PortAudioWaveDriver() {
    // ALSA and JACK report every device they cannot reach on standard error while PortAudio
    // probes them; with no sound server that is a screenful. Korvalt keeps no log, so the
    // messages go nowhere, now and later.
    snd_lib_error_set_handler(ignoreAlsaMessage);
    // libjack starts a JACK server for a client that asks for one. The probes only look for
    // a running server: PortAudio and ALSA's jack plugin ask with JackNoStartServer, and this
    // holds for any other. A user's own setting stays.
    ::setenv("JACK_NO_START_SERVER", "1", 0);
#if KORVALT_HAVE_JACK
    jack_set_error_function(ignoreJackMessage);
    jack_set_info_function(ignoreJackMessage);
    keepPortAudioJackClientOut();
#endif
}

void PortAudioWaveDriver::initialiseOnce() {
    std::call_once(initialisation, [this] { initialised = initialiseQuietly(); });
}

PortAudioWaveDriver::~PortAudioWaveDriver() {
    // At process exit. A stream still open, or a worker still stuck in PortAudio, keeps it
    // initialised.
    if (initialised) {
        PortAudioWaveStream::withNoStreamOpen([] { Pa_Terminate(); });
    }
}

bool PortAudioWaveDriver::isAvailable() {
    initialiseOnce();
    return initialised;
}

void PortAudioWaveDriver::refreshDevices() {
    initialiseOnce();
    PortAudioWaveStream::withNoStreamOpen([this] {
        if (initialised) {
            Pa_Terminate();
        }
        initialised = initialiseQuietly();
    });
}

int PortAudioWaveDriver::paDevice(WaveDirection direction, uint32_t deviceId) {
    initialiseOnce();
    if (!initialised) {
        return -1;
    }
    const int count = Pa_GetDeviceCount();
    uint32_t seen = 0;
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info != nullptr && maxChannels(info, direction) > 0) {
            if (seen == deviceId) {
                return i;
            }
            ++seen;
        }
    }
    return -1;
}

uint32_t PortAudioWaveDriver::deviceCount(WaveDirection direction) {
    initialiseOnce();
    if (!initialised) {
        return 0;
    }
    const int count = Pa_GetDeviceCount();
    uint32_t n = 0;
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info != nullptr && maxChannels(info, direction) > 0) {
            ++n;
        }
    }
    return n;
}

bool PortAudioWaveDriver::defaultDevice(WaveDirection direction, uint32_t& deviceId) {
    initialiseOnce();
    if (!initialised) {
        return false;
    }
    const PaDeviceIndex wanted = direction == WaveDirection::Input ? Pa_GetDefaultInputDevice()
                                                                   : Pa_GetDefaultOutputDevice();
    if (wanted == paNoDevice) {
        return false;
    }
    // Wave devices are the PortAudio devices with channels in the direction, counted in order.
    uint32_t seen = 0;
    for (int i = 0; i < wanted; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info != nullptr && maxChannels(info, direction) > 0) {
            ++seen;
        }
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(wanted);
    if (info == nullptr || maxChannels(info, direction) <= 0) {
        return false;
    }
    deviceId = seen;
    return true;
}

bool PortAudioWaveDriver::capabilities(WaveDirection direction, uint32_t deviceId, WaveCaps& caps) {
    const int index = paDevice(direction, deviceId);
    const PaDeviceInfo* info = index < 0 ? nullptr : Pa_GetDeviceInfo(index);
    if (info == nullptr) {
        return false;
    }
    const int channels = maxChannels(info, direction);
    caps.name = productName(info->name);
    caps.channels = static_cast<uint16_t>(std::min(channels, 2));
    caps.formats = 0;
    const bool input = direction == WaveDirection::Input;
    for (const StandardWaveFormat& row : kStandardWaveFormats) {
        if (row.channels > channels) {
            continue;
        }
        PaStreamParameters params{};
        params.device = index;
        params.channelCount = row.channels;
        params.sampleFormat = row.bits == 8 ? paUInt8 : paInt16;
        params.suggestedLatency =
            input ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
        if (Pa_IsFormatSupported(input ? &params : nullptr, input ? nullptr : &params, row.rate) ==
            paFormatIsSupported) {
            caps.formats |= row.bit;
        }
    }
    return true;
}

std::unique_ptr<WaveStream> PortAudioWaveDriver::open(WaveDirection direction, uint32_t deviceId,
                                                      const WaveFormat& format,
                                                      WaveClient* client) {
    const int index = paDevice(direction, deviceId);
    if (index < 0) {
        return nullptr;
    }
    return PortAudioWaveStream::open(direction, index, format, client);
}

std::u16string PortAudioWaveDriver::productName(const char* utf8) {
    QString name = QString::fromUtf8(utf8 != nullptr ? utf8 : "");
    qsizetype length = std::min<qsizetype>(name.size(), WaveCaps::kMaxNameLength);
    if (length > 0 && length < name.size() && name.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return name.left(length).toStdU16String();
}

} // namespace platform
