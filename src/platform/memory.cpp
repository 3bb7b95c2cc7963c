// Conventional memory: blocks of at most 64,512 bytes lent from a fixed
// budget, so that the program meets the same limits as under DOS. Each block
// is charged its requested size. The blocks lent are kept in a list, so that a
// release of anything else is ignored and a reset returns them all.
#include <stdlib.h>

#include "platform/platform_internal.h"

namespace {

enum : uint32_t { DEFAULT_BUDGET = 589824 };

struct BlockHeader {
    BlockHeader* next;
    BlockHeader* previous;
    uint32_t size;
    uint32_t padding[3];  // keeps the block itself 16-byte aligned
};

uint32_t budget = DEFAULT_BUDGET;
uint32_t lent;
BlockHeader* blocks;

BlockHeader* header_of(void* block) {
    for (BlockHeader* header = blocks; header != nullptr; header = header->next) {
        if (static_cast<void*>(header + 1) == block) return header;
    }
    return nullptr;
}

void unlink_block(BlockHeader* header) {
    if (header->previous != nullptr) header->previous->next = header->next;
    else blocks = header->next;
    if (header->next != nullptr) header->next->previous = header->previous;
}

}  // namespace

void memory_reset(void) {
    while (blocks != nullptr) {
        BlockHeader* header = blocks;
        unlink_block(header);
        free(header);
    }
    budget = DEFAULT_BUDGET;
    lent = 0;
}

void platform_set_memory_budget(uint32_t bytes) { budget = bytes; }

void* memory_allocate(uint32_t size) {
    if (size > PLATFORM_MAX_BLOCK || size > memory_available()) return nullptr;
    BlockHeader* header = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) return nullptr;
    header->size = size;
    header->previous = nullptr;
    header->next = blocks;
    if (blocks != nullptr) blocks->previous = header;
    blocks = header;
    lent += size;
    return header + 1;
}

void memory_release(void* block) {
    if (block == nullptr) return;
    BlockHeader* header = header_of(block);
    if (header == nullptr) return;
    lent -= header->size;
    unlink_block(header);
    free(header);
}

uint32_t memory_available(void) { return lent < budget ? budget - lent : 0; }
