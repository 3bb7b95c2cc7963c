// Diskette transfers and the 64 KiB boundaries of the PC's DMA controller.
// The controller counts addresses in 16 bits within a 64 KiB page, so a
// transfer whose buffer crosses a multiple of 64 KiB fails (BIOS status 09h).
// A transfer is cut at the boundary: the sectors before it and after it go
// directly, the one sector that straddles it through a small buffer of its
// own. This part knows nothing of DOS, so that it is tested on any host.
#pragma once

#include <stdint.h>

struct DmaPiece {
    uint8_t sectors;  // sectors in this piece, at least 1
    bool bounced;     // true: one sector that straddles a boundary
};

// The next piece of a transfer of sectors_left sectors of sector_size bytes
// whose next sector lies at linear address linear.
DmaPiece next_dma_piece(uint32_t linear, uint8_t sectors_left, uint16_t sector_size);

// The linear address of a window of window_size bytes, within the area of
// twice that size at area_linear, that crosses no 64 KiB boundary.
uint32_t dma_safe_window(uint32_t area_linear, uint16_t window_size);
