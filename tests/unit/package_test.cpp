#include <gtest/gtest.h>

#include "error.h"
#include "package.h"

using namespace moriva;

TEST(MotionMatrix, BytesRoundTripAndBoneCountFromSize) {
    MotionMatrix table(3, 10);
    EXPECT_EQ(table.boneLength(), 3u);
    EXPECT_EQ(table.frameLength(), 10u);
    EXPECT_EQ(table.matrixB(9, 2).m, zero().m);
    table.set(2, 9, translation(1, 2, 3), scaling(4, 5, 6), identity());
    const std::vector<uint8_t> bytes = table.toBytes();
    ASSERT_EQ(bytes.size(), 5764u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{10, 0, 0, 0}));

    const MotionMatrix read(bytes, false);
    EXPECT_EQ(read.boneLength(), 3u);
    EXPECT_EQ(read.frameLength(), 10u);
    EXPECT_EQ(read.matrixA(9, 2).m, translation(1, 2, 3).m);
    EXPECT_EQ(read.matrixB(9, 2).m, scaling(4, 5, 6).m);
    EXPECT_EQ(read.matrixC(9, 2).m, identity().m);
    EXPECT_EQ(read.matrixA(0, 0).m, zero().m);
}

TEST(MotionMatrix, MemberEdgeCases) {
    EXPECT_EQ(MotionMatrix(std::vector<uint8_t>{0, 0, 0, 0}, false).boneLength(), 0u);
    EXPECT_THROW(MotionMatrix(std::vector<uint8_t>{1, 0}, false), Error);
    // A frame count larger than the data gives no bones rather than a read past the end.
    const MotionMatrix huge(std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff, 1, 2, 3}, false);
    EXPECT_EQ(huge.boneLength(), 0u);
    EXPECT_THROW(huge.matrixA(0, 0), Error);
    EXPECT_EQ(MotionMatrix(2, 0).boneLength(), 0u);
}

TEST(MotionMatrix, VerboseReaderLines) {
    testing::internal::CaptureStdout();
    MotionMatrix(MotionMatrix(1, 2).toBytes(), true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MotionMatrix.this\nframeLength=2 boneLength=1\n");
}

TEST(MotionMatrix, OutsideTheTableIsAnError) {
    MotionMatrix table(2, 2);
    EXPECT_THROW(table.set(2, 0, identity(), identity(), identity()), Error);
    EXPECT_THROW(table.matrixC(2, 0), Error);
}
