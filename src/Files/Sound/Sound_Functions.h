// Registration routine of the audio built-ins.
#pragma once

void Sound_RegisterFunctions();
