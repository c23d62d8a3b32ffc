// The service framework's diagnostics: one debugger line per failed operation.
#pragma once

#include <stdint.h>

// Source path printed in every line of the framework.
#define OSR_SOURCE_PATH "NTServ\\osr_service.cpp"

// Size of the framework's message buffer.
#define OSR_MESSAGE_SIZE 1024

// Explanatory text of the operation being reported; printed and emptied by osr_trace.
extern char osr_message[OSR_MESSAGE_SIZE];

// Places a text into osr_message: at most 1023 characters, always terminated.
void osr_set_message(const char* text);

// Reports the outcome of a framework operation. Codes 0 and below print
// nothing; in every case osr_message is emptied.
void osr_trace(int32_t state, int32_t code, const char* message, const char* sourceFile,
               int line, int systemError);
