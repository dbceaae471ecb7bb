/*
 * Checks how a Bmp record behaves as a value: what it holds when new, reset, copied, assigned,
 * moved from or failed, and how it reports errors. Most tests start from a small loaded image,
 * change its owner and then compare buffer addresses, contents, error state and the incomplete
 * flag. Copies must own separate buffers, while moves must hand over the same ones and leave the
 * source empty. The last test ties error codes, their sentences and std::error_code together.
 */
#include "BmpBuilder.h"
#include "imagecodec/Bmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

using imagecodec::Bmp;

namespace {

// Leaves out the error text on purpose of use: a failed record and a reset one are both empty but
// differ in their sentence, so callers check that separately.
void expectEmpty(const Bmp& bmp)
{
    EXPECT_EQ(bmp.width(), 0);
    EXPECT_EQ(bmp.height(), 0);
    EXPECT_EQ(bmp.bitCount(), 0);
    EXPECT_EQ(bmp.dataSize(), 0);
    EXPECT_EQ(bmp.pixels(), nullptr);
    EXPECT_EQ(bmp.rgbPixels(), nullptr);
    EXPECT_FALSE(bmp.incomplete());
}

// A loaded 3x2 24-bit record to copy from.
Bmp loaded()
{
    const bmptest::Bytes file = bmptest::uncompressedBmp(3, 2, 24, bmptest::pattern(18));
    Bmp bmp;
    // ASSERT_TRUE returns from the function without a value and so cannot be used in one that
    // returns a Bmp. A failure here is recorded, and the caller goes on with an empty record.
    EXPECT_TRUE(bmp.loadFromMemory(file.data(), file.size()));
    return bmp;
}

} // namespace

TEST(BmpRecord, NewRecordIsEmpty)
{
    const Bmp bmp;
    expectEmpty(bmp);
    EXPECT_EQ(bmp.errorText(), "No error.");
}

TEST(BmpRecord, CopyOwnsDistinctEqualBuffers)
{
    Bmp source = loaded();
    Bmp copy(source);
    ASSERT_EQ(copy.dataSize(), 18);
    EXPECT_EQ(copy.width(), 3);
    EXPECT_EQ(copy.height(), 2);
    EXPECT_EQ(copy.bitCount(), 24);
    // Different addresses with equal bytes mean a deep copy. Shared buffers would pass the memcmp
    // checks but fail here.
    EXPECT_NE(copy.pixels(), source.pixels());
    EXPECT_NE(copy.rgbPixels(), source.rgbPixels());
    EXPECT_EQ(std::memcmp(copy.pixels(), source.pixels(), 18), 0);
    EXPECT_EQ(std::memcmp(copy.rgbPixels(), source.rgbPixels(), 18), 0);

    const unsigned char before = source.pixels()[0];
    // The cast wraps 255 to 0, so the new value differs from the old one whatever the pattern
    // holds.
    copy.pixels()[0] = static_cast<unsigned char>(before + 1);
    EXPECT_EQ(source.pixels()[0], before);
}

TEST(BmpRecord, CopyOfFailedRecordKeepsItsText)
{
    Bmp failed;
    EXPECT_FALSE(failed.load(nullptr));
    const Bmp copy(failed);
    expectEmpty(copy);
    EXPECT_EQ(copy.errorText(), "File name is not defined (NULL pointer).");
}

TEST(BmpRecord, AssignmentReplacesAndSelfAssignmentKeeps)
{
    Bmp source = loaded();
    Bmp target;
    // Gives the target an error first, so that "No error." below shows that assignment replaces
    // the error state and not just the pixels.
    EXPECT_FALSE(target.load(nullptr));
    target = source;
    EXPECT_EQ(target.errorText(), "No error.");
    ASSERT_EQ(target.dataSize(), 18);
    EXPECT_EQ(std::memcmp(target.rgbPixels(), source.rgbPixels(), 18), 0);

    const unsigned char* storage = target.pixels();
    Bmp& alias = target;
    // Self-assignment must not free the buffers before copying from them. The unchanged address
    // also shows that they were not allocated anew.
    target = alias;
    EXPECT_EQ(target.pixels(), storage);
    EXPECT_EQ(target.dataSize(), 18);

    target = Bmp();
    expectEmpty(target);
}

TEST(BmpRecord, ResetEmptiesALoadedRecord)
{
    Bmp bmp = loaded();
    bmp.reset();
    expectEmpty(bmp);
    EXPECT_EQ(bmp.errorText(), "No error.");
}

TEST(BmpRecord, CopiesAndMovesKeepWhetherTheLoadWasIncomplete)
{
    bmptest::Bytes file = bmptest::uncompressedBmp(3, 2, 24, bmptest::pattern(18));
    // A stored row is 9 bytes plus 3 pads, and the top row comes last. Removing 5 bytes takes the
    // 3 pads and 2 pixel bytes; removing 3 or fewer would still leave a complete image.
    file.resize(file.size() - 5);  // the top row two bytes short
    Bmp cut;
    ASSERT_TRUE(cut.loadFromMemory(file.data(), file.size()));
    ASSERT_TRUE(cut.incomplete());
    const Bmp copy(cut);
    EXPECT_TRUE(copy.incomplete());
    // Starts from a complete image, so a true flag after the assignment can only have come from
    // the copy.
    Bmp assigned = loaded();
    assigned = copy;
    EXPECT_TRUE(assigned.incomplete());
    Bmp moved(std::move(cut));
    EXPECT_TRUE(moved.incomplete());
    expectEmpty(cut);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    Bmp moveAssigned = loaded();
    moveAssigned = std::move(moved);
    EXPECT_TRUE(moveAssigned.incomplete());
    // The opposite direction: a complete image must also clear a flag that was set.
    assigned = loaded();
    EXPECT_FALSE(assigned.incomplete());
    moveAssigned.reset();
    expectEmpty(moveAssigned);
}

TEST(BmpRecord, ReportPrintsTheSummaryAndAnEmptyLine)
{
    std::ostringstream empty;
    // A record without an image still prints the whole summary, with zeros. The final empty line
    // is part of the compared text.
    Bmp().report(empty);
    EXPECT_EQ(empty.str(),
              "===== Bmp =====\nWidth: 0 pixels\nHeight: 0 pixels\nBit Count: 0 bits\nData Size: 0 bytes\n\n");

    std::ostringstream full;
    loaded().report(full);
    EXPECT_EQ(full.str(),
              "===== Bmp =====\nWidth: 3 pixels\nHeight: 2 pixels\nBit Count: 24 bits\nData Size: 18 bytes\n\n");
}

TEST(BmpRecord, MovesTakeTheBuffersAndLeaveTheSourceEmpty)
{
    // When a std::vector grows, it moves elements only if their move constructor cannot throw, or
    // if they cannot be copied. Without noexcept, these records would be copied, buffers included.
    static_assert(std::is_nothrow_move_constructible_v<Bmp> && std::is_nothrow_move_assignable_v<Bmp>);
    Bmp source;
    const bmptest::Bytes file = bmptest::uncompressedBmp(3, 2, 24, bmptest::pattern(18));
    ASSERT_TRUE(source.loadFromMemory(file.data(), file.size()));
    // Addresses are noted before the move, since the source no longer has them afterwards.
    const unsigned char* pixels = source.pixels();
    const unsigned char* rgbPixels = source.rgbPixels();

    Bmp constructed(std::move(source));
    EXPECT_EQ(constructed.pixels(), pixels);
    EXPECT_EQ(constructed.rgbPixels(), rgbPixels);
    EXPECT_EQ(constructed.dataSize(), 18);
    expectEmpty(source);
    EXPECT_EQ(source.errorText(), "No error.");

    Bmp assigned;
    // Fails on purpose, so that the move assignment has an old error to overwrite.
    assigned.load(nullptr);
    assigned = std::move(constructed);
    EXPECT_EQ(assigned.pixels(), pixels);
    EXPECT_EQ(assigned.errorCode(), imagecodec::BmpError::none);
    EXPECT_EQ(assigned.errorText(), "No error.");
    expectEmpty(constructed);

    // A growing vector moves its records instead of copying their buffers.
    std::vector<Bmp> records;
    records.push_back(std::move(assigned));
    for (int i = 0; i < 20; ++i) {
        records.emplace_back();
    }
    // The same address after the vector has grown shows that the buffers were handed over and not
    // copied.
    EXPECT_EQ(records.front().pixels(), pixels);
}

TEST(BmpRecord, ErrorCodeAndSystemErrorNameTheOutcome)
{
    using imagecodec::BmpError;
    const bmptest::TempDir dir;
    Bmp bmp;
    EXPECT_FALSE(bmp.load((dir.path() / "missing.bmp").c_str()));
    EXPECT_EQ(bmp.errorCode(), BmpError::openFailed);
    EXPECT_EQ(bmp.errorText(), imagecodec::errorText(BmpError::openFailed));
    EXPECT_EQ(bmp.systemError(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(bmp.systemError().message(), "No such file or directory");

    // 18 bytes, ending with the header size field. The file is also too short for the 40-byte
    // header it declares, so expecting badMagic fixes the order: the magic bytes are judged before
    // the full header length.
    const bmptest::Bytes notBmp{'X', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0};
    EXPECT_FALSE(bmp.loadFromMemory(notBmp.data(), notBmp.size()));
    EXPECT_EQ(bmp.errorCode(), BmpError::badMagic);
    // The previous load left a system error in this record, so this also checks that a new load
    // clears it.
    EXPECT_FALSE(bmp.systemError()) << "no system reason for a bad file";
    // The enum converts to std::error_code by itself, and the code brings its category along.
    const std::error_code code = BmpError::badMagic;
    EXPECT_EQ(code.message(), "Magic ID is invalid.");
    EXPECT_STREQ(code.category().name(), "imagecodec");
    // Each constant has a sentence of its own, which is also its code's
    // message; values that name no constant are unknown.
    std::set<std::string> sentences;
    int unknown = 0;
    for (int value = 0; value <= 255; ++value) {
        const auto error = static_cast<BmpError>(value);
        const std::string text = imagecodec::errorText(error);
        EXPECT_EQ(std::error_code(error).message(), text);
        EXPECT_EQ(text.back(), '.');
        unknown += text == "Unknown error." ? 1 : 0;
        sentences.insert(text);
    }
    // Unknown values share one sentence, so the set holds one entry per constant plus one. With 10
    // constants, 246 values would be unknown and the set would hold 11 sentences: 246 + 11 - 1 =
    // 256. Two constants with the same sentence would make it 255.
    EXPECT_EQ(unknown + static_cast<int>(sentences.size()) - 1, 256) << "two constants share a sentence";
    // Cast to 8 bits, -1 would become 255 and 256 would become 0, so the category must check the
    // range before it converts a value to the enum.
    EXPECT_EQ(code.category().message(-1), "Unknown error.");
    EXPECT_EQ(code.category().message(256), "Unknown error.");

    // A successful store resets the error that the failed load left. The bytes of notBmp serve
    // merely as three bytes of pixel data here.
    EXPECT_TRUE(bmp.store((dir.path() / "ok.bmp").c_str(), 1, 1, 3, notBmp.data(), 3));
    EXPECT_EQ(bmp.errorCode(), BmpError::none);
    EXPECT_FALSE(bmp.systemError());
}
