// The two ways the CRC-32 is computed, open to the tests and benchmarks so
// that each can be checked and timed on its own. Everything else calls
// crc32_update, which picks the fastest one the processor offers.
#pragma once

#include <stdint.h>

// Slicing-by-8 over the standard 256-entry tables: any processor.
uint32_t crc32_update_table(const void* buffer, uint32_t length, uint32_t crc);

// Carry-less multiplication folding (PCLMULQDQ with SSE4.1). Only to be called
// when crc32_folding_available() says the processor has those instructions.
uint32_t crc32_update_folding(const void* buffer, uint32_t length, uint32_t crc);

// Whether this processor runs the folding kernel.
bool crc32_folding_available(void);
