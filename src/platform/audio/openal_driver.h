#pragma once
// OpenAL Soft reads its list of output drivers once, the first time any
// OpenAL function runs in the process. Whether to fall back to its null
// driver must therefore be settled before that moment: the probe tries the
// default device in a short-lived child process, leaving OpenAL in this
// process untouched.
namespace tp::audio_driver {

// Called before this process's first OpenAL call.
void MarkStarted();
// True once OpenAL has been used here (the driver list is fixed from then on).
bool Started();
// Whether the default output device opens. Runs in a child process, killed
// after `timeoutSeconds`; false when it fails, hangs or cannot be started.
bool ProbeDefaultDevice(double timeoutSeconds = 3.0);

}  // namespace tp::audio_driver
