// Diskette transfers of the DOS build cut at the 64 KiB boundaries of the DMA
// controller: every sector goes exactly once, no direct piece crosses a
// boundary, and only a sector that straddles one goes through the bounce
// window, which itself crosses none.
#include <gtest/gtest.h>

#include "platform/dos/dma_boundary.h"

namespace {

const uint32_t PAGE = 0x10000;

bool crosses(uint32_t start, uint32_t length) { return start / PAGE != (start + length - 1) / PAGE; }

TEST(DosDmaBoundary, ATransferWithinOnePageGoesWhole) {
    DmaPiece piece = next_dma_piece(0x31000, 18, 512);
    EXPECT_EQ(piece.sectors, 18);
    EXPECT_FALSE(piece.bounced);
}

TEST(DosDmaBoundary, SectorsUpToTheBoundaryGoDirectlyThenTheStraddlingOneIsBounced) {
    DmaPiece before = next_dma_piece(PAGE - 3 * 512 - 100, 18, 512);
    EXPECT_EQ(before.sectors, 3);
    EXPECT_FALSE(before.bounced);
    DmaPiece straddling = next_dma_piece(PAGE - 100, 15, 512);
    EXPECT_EQ(straddling.sectors, 1);
    EXPECT_TRUE(straddling.bounced);
    DmaPiece ending_on_it = next_dma_piece(PAGE - 2 * 1024, 8, 1024);
    EXPECT_EQ(ending_on_it.sectors, 2);
    EXPECT_FALSE(ending_on_it.bounced);
}

// Every start within a page, for each sector size and a whole 16 KiB track.
TEST(DosDmaBoundary, EveryStartAddressIsCoveredOnceWithoutCrossing) {
    for (uint16_t size : {128, 256, 512, 1024}) {
        uint8_t count = static_cast<uint8_t>(16384 / size);
        for (uint32_t start = 3 * PAGE - 20000; start < 3 * PAGE + 4; start += 3) {
            uint32_t at = start;
            uint8_t done = 0;
            while (done < count) {
                DmaPiece piece = next_dma_piece(at, static_cast<uint8_t>(count - done), size);
                ASSERT_GE(piece.sectors, 1);
                ASSERT_LE(piece.sectors, count - done);
                uint32_t length = static_cast<uint32_t>(piece.sectors) * size;
                if (piece.bounced) {
                    ASSERT_EQ(piece.sectors, 1);
                    ASSERT_TRUE(crosses(at, length)) << "start " << start << " size " << size;
                } else {
                    ASSERT_FALSE(crosses(at, length)) << "start " << start << " size " << size;
                }
                at += length;
                done = static_cast<uint8_t>(done + piece.sectors);
            }
            ASSERT_EQ(at, start + static_cast<uint32_t>(count) * size);
        }
    }
}

TEST(DosDmaBoundary, TheBounceWindowLiesInItsAreaOnOneSideOfTheBoundary) {
    for (uint32_t area = 2 * PAGE - 4096; area < 2 * PAGE + 16; ++area) {
        uint32_t window = dma_safe_window(area, 1024);
        ASSERT_GE(window, area);
        ASSERT_LE(window + 1024, area + 2048);
        ASSERT_FALSE(crosses(window, 1024)) << "area " << area;
    }
}

}  // namespace
