// Cutting diskette transfers at 64 KiB boundaries.
#include "platform/dos/dma_boundary.h"

namespace {
const uint32_t DMA_PAGE = 0x10000;
}

DmaPiece next_dma_piece(uint32_t linear, uint8_t sectors_left, uint16_t sector_size) {
    uint32_t to_boundary = DMA_PAGE - (linear % DMA_PAGE);
    uint32_t whole = to_boundary / sector_size;
    if (whole == 0) return DmaPiece{1, true};
    return DmaPiece{(uint8_t)(whole < sectors_left ? whole : sectors_left), false};
}

// A boundary inside the area divides it in two parts, one of which is at
// least window_size long.
uint32_t dma_safe_window(uint32_t area_linear, uint16_t window_size) {
    uint32_t to_boundary = DMA_PAGE - (area_linear % DMA_PAGE);
    if (to_boundary >= window_size) return area_linear;
    return area_linear + to_boundary;
}
