// The scene the stand-in answers from: what the control API sets and the
// exports read. One process-wide instance, never destroyed, so exports
// called while the process ends still find it.
#pragma once

#include <string>

#include "ym/platform/text.h"

namespace ymcore {

// True while every export must answer nothing.
bool silent();
void setSilent(bool on);

// The folder homeDirectory answers; empty when none is known.
ym::wstring homeFolder();
void setHomeFolder(const char* utf8Path);

// The seed text, or null when the seed is missing. A returned pointer stays
// valid for the life of the process, whatever is set later.
const char* securitySeed();
void setSecuritySeed(const char* seed);

bool moduleRefused(ym::wstring_view windowsName);
void setModuleRefused(const char* utf8Name, bool refused);

bool verificationOn();
void setVerification(bool on);

// Back to the defaults named in ymcore_control.h.
void resetScene();

}  // namespace ymcore
