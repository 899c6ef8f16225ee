// Registration routine of the buffer built-ins.
#pragma once

void Buffer_RegisterFunctions();
