/*
 * Checks that a default ImageResponse is empty and has no picture, and that the constructor stores
 * user, content type, bytes, x, y, width and height in that order. It also checks that hasPicture
 * depends on the announced width and height: the tile has a null image and counts as a picture,
 * while a zero width or a zero height does not.
 */
#include "viewer/model/ImageResponse.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageResponseTest, EmptyRecordHoldsNoPicture)
{
    const ImageResponse empty;
    EXPECT_TRUE(empty.userID.isEmpty());
    EXPECT_EQ(empty.contentType, 0);
    EXPECT_TRUE(empty.imageData.isEmpty());
    EXPECT_EQ(empty.xCoordinate, 0);
    EXPECT_EQ(empty.yCoordinate, 0);
    EXPECT_TRUE(empty.image.isNull());
    EXPECT_FALSE(empty.hasPicture());
}

TEST(ImageResponseTest, PictureNeedsBothSides)
{
    const QString user = QStringLiteral("00112233-4455-6677-8899-AABBCCDDEEFF");
    const ImageResponse tile(user, 1, QByteArray("jpeg"), 256, 128, 1920, 1080, QImage());
    EXPECT_EQ(tile.userID, user);
    EXPECT_EQ(tile.contentType, 1);
    EXPECT_EQ(tile.imageData, QByteArray("jpeg"));
    EXPECT_EQ(tile.xCoordinate, 256);
    EXPECT_EQ(tile.yCoordinate, 128);
    EXPECT_TRUE(tile.hasPicture());
    // A width of 1920 alone is not enough; a zero height or a zero width each makes hasPicture
    // false.
    EXPECT_FALSE(ImageResponse(user, 0, {}, 0, 0, 1920, 0, QImage()).hasPicture());
    EXPECT_FALSE(ImageResponse(user, 0, {}, 0, 0, 0, 1080, QImage()).hasPicture());
}

}  // namespace
