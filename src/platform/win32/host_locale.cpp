// The codeset of the operator's console. The command line reaches the layer
// as UTF-16 and is handed on as UTF-8 (program_file.cpp), never in the
// code page of the system, so it is never code page 932 bytes already.
#include "platform/win32/win32_internal.h"

bool host_locale_is_utf8(void) { return GetConsoleOutputCP() == CP_UTF8; }

bool host_locale_is_cp932(void) { return false; }
