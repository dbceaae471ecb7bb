// The upload's steps over a fake driver that keeps every texel it is given:
// the band order, the reduced picture's place until the last band, and every
// failure path, without a window.

#include "ImageUpload.h"
#include "LoadMessage.h"
#include "TextureFit.h"

#include "BmpBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace viewer {
namespace {

using bmptest::Bytes;
using namespace std::chrono_literals;

// Each texture is a byte array in `alive` under its name, so a test can read back what was
// uploaded and see what was left behind. `refuseCreate` and `refuseStore` pick one call to fail,
// and `clock` moves with the bytes stored, so that a test can set the storage speed.
class FakeTextures final : public TextureStore {
public:
    struct Texture {
        TextureSize size;
        std::size_t pixelBytes = 0;
        Bytes texels;
        std::vector<bool> written;  // per texel
    };

    // Gives out names from 1 up, since 0 is the answer for a refused create. The call is counted
    // even when refused, so `creates` is also the index of the next call. With null `pixels` the
    // texture has only its storage, and no texel counts as written until `store` reaches it.
    TextureName create(const TextureFormat& format, TextureSize size, const unsigned char* pixels) override
    {
        if (creates++ == refuseCreate) {
            return 0;
        }
        Texture texture{size, static_cast<std::size_t>(format.bytesPerPixel), {}, {}};
        const std::size_t count = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
        texture.texels.assign(count * texture.pixelBytes, 0);
        texture.written.assign(count, pixels != nullptr);
        if (pixels != nullptr) {
            std::memcpy(texture.texels.data(), pixels, texture.texels.size());
        }
        alive[next] = std::move(texture);
        return next++;
    }

    // Copies `region` from a source whose rows are `rowPixels` texels apart, which may be more
    // than the region is wide. Texels go in at the region's place in the texture: in one 10 wide,
    // a region at x 2, y 3 begins at texel 32.
    bool store(TextureName name, const TextureFormat& format, const TexelRect& region, const unsigned char* pixels,
               int rowPixels) override
    {
        if (stores++ == refuseStore) {
            return false;
        }
        const auto found = alive.find(name);
        EXPECT_NE(found, alive.end()) << "store into texture " << name << ", which does not exist";
        // A failed EXPECT does not leave the function, so this return keeps the end iterator from
        // being dereferenced.
        if (found == alive.end()) {
            return true;
        }
        Texture& texture = found->second;
        EXPECT_EQ(static_cast<std::size_t>(format.bytesPerPixel), texture.pixelBytes);
        EXPECT_TRUE(region.x >= 0 && region.y >= 0 && region.right() <= texture.size.width &&
                    region.bottom() <= texture.size.height && region.width <= rowPixels)
            << "region outside the texture";
        const std::size_t bytes = static_cast<std::size_t>(region.width) * texture.pixelBytes;
        for (int y = 0; y < region.height; ++y) {
            const std::size_t texel = static_cast<std::size_t>(region.y + y) * static_cast<std::size_t>(texture.size.width) +
                                      static_cast<std::size_t>(region.x);
            std::memcpy(&texture.texels[texel * texture.pixelBytes],
                        pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowPixels) * texture.pixelBytes,
                        bytes);
            std::fill_n(texture.written.begin() + static_cast<std::ptrdiff_t>(texel), region.width, true);
        }
        // Only accepted stores are listed here, in call order, while `stores` also counts the
        // refused one.
        storedRows.push_back({name, region});
        // `bytes` is one row of the region: at 1000 ns a byte, five rows of 1800 bytes move the
        // clock by 9 ms.
        clock += std::chrono::nanoseconds(nanosecondsPerByte * static_cast<std::int64_t>(bytes) * region.height);
        return true;
    }

    // Erasing must take away exactly one texture, so a second removal of the same name fails the
    // test.
    void remove(TextureName name) override
    {
        EXPECT_EQ(alive.erase(name), 1U) << "texture " << name << " removed twice or never made";
    }

    std::string refusal() const override { return "out of memory"; }

    std::map<TextureName, Texture> alive;
    int creates = 0;
    int stores = 0;
    int refuseCreate = -1;  // the n-th create or store call, from 0, is refused
    int refuseStore = -1;
    std::vector<std::pair<TextureName, TexelRect>> storedRows;
    // Time passes only while texels are stored, as on slow storage.
    std::chrono::nanoseconds clock{0};
    std::int64_t nanosecondsPerByte = 0;

private:
    TextureName next = 1;
};

// Decoded rows of the whole image, the oracle.
Bytes decodedImage(const Bytes& file, int step = 1)
{
    imagecodec::BmpDecoder decoder;
    EXPECT_TRUE(decoder.open(file.data(), file.size()));
    const std::size_t rowBytes = decoder.rowBytes(step);
    Bytes rows(rowBytes * static_cast<std::size_t>(decoder.sampledHeight(step)));
    EXPECT_TRUE(decoder.decodeRows(0, decoder.sampledHeight(step), rows.data(), rows.size(), rowBytes, {.step = step}));
    return rows;
}

struct Image {
    int width;
    int height;
    Bytes file;
};

// The rows are given without padding, 111 bytes for 37 columns.
Image patternImage(int width, int height)
{
    const auto rowBytes = static_cast<std::size_t>(width) * 3;
    return {width, height, bmptest::uncompressedBmp(width, height, 24, bmptest::pattern(rowBytes * static_cast<std::size_t>(height), 7))};
}

imagecodec::BmpDecoder openedOn(const Bytes& file)
{
    imagecodec::BmpDecoder decoder;
    decoder.open(file.data(), file.size());
    return decoder;
}

ViewerState stateFor(const char* path)
{
    ViewerState state;
    std::strncpy(state.imagePath.data(), path, state.imagePath.size() - 1);
    return state;
}

// Small tiles and bands, so that a small image takes many steps.
constexpr int tileSide = 8;
// For the 37 by 23 image a band holds five rows, 555 bytes, and the first band one row, 111 bytes.
// `previewAboveBytes` switches the reduced picture: above 0 bytes it comes for any image here, and
// 1 << 40 is far more than any of them needs.
UploadLimits smallLimits(bool reducedFirst)
{
    return {.previewAboveBytes = reducedFirst ? 0 : std::int64_t{1} << 40,
            .bandBytes = 5 * 37 * 3,
            .firstBandBytes = 37 * 3,
            .previewSide = 10,
            .tileSide = tileSide};
}

// Every texel of every tile came from the image, the borders included, and
// the picture is the tiles in their places.
void expectFullPicture(const FakeTextures& textures, const ViewerState& state, const Image& image,
                       int side = tileSide, TextureSize shrunk = {})
{
    // A `shrunk` of width 0 means that the picture has the image's own size. Otherwise the
    // expected pixels are the whole image scaled down in one go, to be matched by an upload that
    // worked in bands.
    const bool scaled = shrunk.width > 0;
    const TextureSize size = scaled ? shrunk : TextureSize{image.width, image.height};
    const Bytes pixels = scaled ? downscalePixels(decodedImage(image.file), image.width, image.height, 24, shrunk)
                                : decodedImage(image.file);
    const std::vector<Tile> tiles = tileLayout(size, side);
    // The names below are read by tile index, so the counts must agree before the loop.
    ASSERT_EQ(state.picture.size(), tiles.size());
    std::vector<TextureName> names;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "tile " << i);
        names.push_back(state.picture[i].name);
        const auto found = textures.alive.find(state.picture[i].name);
        ASSERT_NE(found, textures.alive.end());
        const FakeTextures::Texture& texture = found->second;
        const TexelRect& stored = tiles[i].stored;
        ASSERT_EQ(texture.size, (TextureSize{stored.width, stored.height}));
        // Storage starts out as zeros, which could pass for black texels; the flags tell a texel
        // that was stored from one that was not.
        EXPECT_TRUE(std::ranges::all_of(texture.written, [](bool written) { return written; }))
            << "texels never stored";
        for (int y = 0; y < stored.height; ++y) {
            // `stored` is in picture coordinates and the texture in its own. Row y of the texture
            // is therefore compared with picture row stored.y + y, from column stored.x on, at 3
            // bytes a texel.
            const auto* expected = &pixels[(static_cast<std::size_t>(stored.y + y) * static_cast<std::size_t>(size.width) +
                                            static_cast<std::size_t>(stored.x)) * 3];
            const auto* actual = &texture.texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(stored.width) * 3];
            ASSERT_EQ(std::memcmp(expected, actual, static_cast<std::size_t>(stored.width) * 3), 0) << "row " << y;
        }
    }
    // Compares the names and places of all tiles at once, then checks that no other texture is
    // alive, such as that of the reduced picture.
    EXPECT_EQ(state.picture, pictureOf(tiles, size, names));
    EXPECT_EQ(textures.alive.size(), tiles.size()) << "a texture was left behind";
}

// The same for an 8-bit image, one byte a texel.
void expectGreyPicture(const FakeTextures& textures, const ViewerState& state, const Image& image)
{
    const Bytes pixels = decodedImage(image.file);
    const std::vector<Tile> tiles = tileLayout({image.width, image.height}, tileSide);
    ASSERT_EQ(state.picture.size(), tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "tile " << i);
        // `at` throws for a name that does not exist, which fails the test.
        const FakeTextures::Texture& texture = textures.alive.at(state.picture[i].name);
        const TexelRect& stored = tiles[i].stored;
        EXPECT_TRUE(std::ranges::all_of(texture.written, [](bool written) { return written; }));
        for (int y = 0; y < stored.height; ++y) {
            for (int x = 0; x < stored.width; ++x) {
                ASSERT_EQ(texture.texels[static_cast<std::size_t>(y * stored.width + x)],
                          pixels[static_cast<std::size_t>((stored.y + y) * image.width + stored.x + x)])
                    << "texel " << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(textures.alive.size(), tiles.size()) << "a texture was left behind";
}

// `begin` returns false here because nothing is left to do, not because it failed: the failure
// line is empty and the picture whole. No call of `step` is needed.
TEST(ImageUpload, ASmallImageIsCompleteBeforeTheFirstFrame)
{
    const Image image = patternImage(37, 23);
    FakeTextures textures;
    ImageUpload upload(textures, smallLimits(false));
    ViewerState state = stateFor("small.bmp");
    EXPECT_FALSE(upload.begin(state, openedOn(image.file), 16384));
    EXPECT_FALSE(upload.pending());
    EXPECT_EQ(state.texWidth, 37);
    EXPECT_EQ(state.texHeight, 23);
    EXPECT_EQ(state.failureLine, "");
    expectFullPicture(textures, state, image);
}

// Follows one upload through its three stages: the reduced picture is read, the tiles get their
// storage, then the bands fill them. The picture on show may change only twice, when the reduced
// one is complete and when the last band is in.
TEST(ImageUpload, TheReducedPictureStaysUntilTheLastBandThenTheTilesTakeItsPlace)
{
    const Image image = patternImage(37, 23);
    FakeTextures textures;
    ImageUpload upload(textures, smallLimits(true));
    ViewerState state = stateFor("large.bmp");
    ASSERT_TRUE(upload.begin(state, openedOn(image.file), 16384));
    EXPECT_EQ(state.texWidth, 37);
    EXPECT_EQ(state.texHeight, 23);
    // The reduced picture comes band by band too, shown once complete.
    int previewSteps = 0;
    // The reduced picture must be whole in memory before it gets a texture, so the create count is
    // still 0 at the start of each round. The limit of 100 ends the test if the upload makes no
    // progress.
    while (state.picture.empty()) {
        ASSERT_EQ(textures.creates, 0) << "a texture before the reduced picture was read";
        ASSERT_TRUE(upload.step(state));
        ASSERT_LT(++previewSteps, 100);
    }
    EXPECT_GT(previewSteps, 1);
    // Every 4th row and column: no side longer than 10.
    ASSERT_EQ(state.picture.size(), 1U);
    const Picture reduced = state.picture;
    // This reference holds only while the texture is alive, so it is used before the loop below,
    // at whose end the upload removes the texture.
    const FakeTextures::Texture& preview = textures.alive.at(reduced[0].name);
    // 37 columns taken every 4th give 10 and 23 rows give 6; every 3rd column would give 13, over
    // the limit of 10.
    EXPECT_EQ(preview.size, (TextureSize{10, 6}));
    EXPECT_EQ(preview.texels, decodedImage(image.file, 4));

    int steps = 0;
    std::size_t storesBefore = 0;
    // The last call returns false, so the body sees only the states before the tiles take over. At
    // a side of 8 the image is cut into 5 by 3 tiles. The first 15 steps must therefore leave the
    // list of stores as it was, and each later one must lengthen it.
    while (upload.step(state)) {
        SCOPED_TRACE(testing::Message() << "step " << steps);
        ASSERT_EQ(state.picture, reduced) << "the picture changed before the last band";
        ASSERT_TRUE(textures.alive.contains(reduced[0].name));
        // Storage for all 15 tiles first, then one band a step.
        EXPECT_EQ(textures.storedRows.size() == storesBefore, steps < 15);
        storesBefore = textures.storedRows.size();
        ASSERT_LT(++steps, 1000);
    }
    EXPECT_FALSE(upload.pending());
    EXPECT_FALSE(textures.alive.contains(reduced[0].name)) << "the reduced picture's texture was kept";
    expectFullPicture(textures, state, image);

    // Top band first, each band right below the one before.
    int reached = 0;
    // The reduced picture's texels came with its create call, so each region listed here belongs
    // to a tile of the final picture.
    for (const auto& [name, region] : textures.storedRows) {
        const auto tile = std::ranges::find(state.picture, name, &PictureTile::name);
        // Turns the tile's top, a share of the picture's height, back into a row, rounding away
        // the float error. A tile below the first row of tiles also stores one border row above
        // its top: a top of 8/23 gives row 8, and its texture starts at row 7.
        const int tileTop = static_cast<int>(std::lround(tile->top * 23.0F)) - (tile->top > 0.0F ? 1 : 0);
        const int first = tileTop + region.y;
        EXPECT_LE(first, reached) << "a band was skipped";
        EXPECT_GE(first + region.height, reached - 1) << "the bands went back up";
        reached = std::max(reached, first + region.height);
    }
    EXPECT_EQ(reached, 23);
}

// Refuses one driver call at a time and checks what remains. A complete reduced picture stays on
// show with its texture and the image's size; without one, the picture, the size and all textures
// are gone. The failure line is the same in each case.
TEST(ImageUpload, AFailureKeepsWhatIsCompleteAndSaysWhy)
{
    const Image image = patternImage(37, 23);
    // A clean run's counts, to refuse its very last store.
    int lastStore = 0;
    {
        FakeTextures textures;
        ImageUpload upload(textures, smallLimits(true));
        ViewerState state = stateFor("a.bmp");
        upload.begin(state, openedOn(image.file), 16384);
        while (upload.step(state)) {
        }
        // Calls are numbered from 0, so the last one is the count less one.
        lastStore = textures.stores - 1;
    }
    const std::string driverLine = "a.bmp: The graphics driver could not store the picture. (out of memory)";
    const struct {
        const char* name;
        bool reducedFirst;
        int refuseCreate;
        int refuseStore;
        bool keepsReduced;
    } cases[] = {
        {"the reduced picture refused", true, 0, -1, false},
        {"a tile refused", true, 6, -1, true},
        {"the first band refused", true, -1, 0, true},
        {"the last band refused", true, -1, lastStore, true},
        {"a small image's tile refused", false, 3, -1, false},
        {"a small image's band refused", false, -1, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTextures textures;
        textures.refuseCreate = c.refuseCreate;
        textures.refuseStore = c.refuseStore;
        ImageUpload upload(textures, smallLimits(c.reducedFirst));
        ViewerState state = stateFor("a.bmp");
        bool more = upload.begin(state, openedOn(image.file), 16384);
        // A small image is done, or has failed, when `begin` returns, so the loop is skipped.
        // Otherwise the first picture that is not empty is the reduced one, kept to compare with
        // what is left at the end.
        Picture reduced = state.picture;
        for (int steps = 0; more; ++steps) {
            ASSERT_LT(steps, 1000);
            more = upload.step(state);
            if (reduced.empty()) {
                reduced = state.picture;
            }
        }
        EXPECT_FALSE(upload.pending());
        EXPECT_EQ(state.failureLine, driverLine);
        if (c.keepsReduced) {
            ASSERT_EQ(state.picture.size(), 1U);
            EXPECT_EQ(state.picture, reduced);
            EXPECT_EQ(textures.alive.size(), 1U) << "only the reduced picture's texture stays";
            EXPECT_EQ(state.texWidth, 37);
        } else {
            EXPECT_TRUE(state.picture.empty());
            EXPECT_TRUE(textures.alive.empty()) << "a texture was left behind";
            EXPECT_EQ(state.texWidth, 0);
            EXPECT_EQ(state.texHeight, 0);
        }
    }
}

// Overwriting the first byte breaks the BM signature that a BMP file starts with.
TEST(ImageUpload, AFileThatCannotBeOpenedShowsNothingAndSaysWhy)
{
    Bytes file = patternImage(4, 4).file;
    file[0] = 'X';
    imagecodec::BmpDecoder decoder;
    ASSERT_FALSE(decoder.open(file.data(), file.size()));
    // The expected line is made before the decoder is moved into `begin`, as its error must not be
    // read from it afterwards.
    const std::string line = loadFailureLine("bad.bmp", decoder.errorText(), decoder.systemError());
    FakeTextures textures;
    ImageUpload upload(textures);
    ViewerState state = stateFor("bad.bmp");
    EXPECT_FALSE(upload.begin(state, std::move(decoder), 16384));
    EXPECT_EQ(state.failureLine, line);
    EXPECT_TRUE(state.picture.empty());
    EXPECT_EQ(state.texWidth, 0);
    EXPECT_EQ(textures.creates, 0);
}

// An RLE8 file of two runs a row, each stored row its own two values.
Image rle8Image(int width, int height)
{
    Bytes stream;
    for (int row = 0; row < height; ++row) {
        const int left = width / 2;
        stream.insert(stream.end(), {static_cast<unsigned char>(left), static_cast<unsigned char>(row * 7 + 3),
                                     static_cast<unsigned char>(width - left), static_cast<unsigned char>(row * 5 + 100),
                                     0, 0});
    }
    stream.back() = 1;  // the last end of line becomes the end of the bitmap
    return {width, height, bmptest::rle8Bmp(width, height, stream)};
}

// Run-length rows are stored from the bottom up and can only be read in that order, so the bands
// climb the picture. The callback opens the same file again, and it must be called once when a
// reduced picture comes first and not at all for a small image.
TEST(ImageUpload, RunLengthBandsComeBottomFirstAndTheReducedPictureFromASecondDecoder)
{
    const Image image = rle8Image(37, 23);
    const struct {
        const char* name;
        bool reducedFirst;
        int opens;  // of the second decoder
    } cases[] = {{"reduced picture first", true, 1}, {"small", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTextures textures;
        ImageUpload upload(textures, smallLimits(c.reducedFirst));
        ViewerState state = stateFor("rle.bmp");
        int opens = 0;
        imagecodec::BmpDecoder decoder = openedOn(image.file);
        ASSERT_TRUE(decoder.prefersBottomUp());
        bool more = upload.begin(state, std::move(decoder), 16384, [&] {
            ++opens;
            return openedOn(image.file);
        });
        EXPECT_EQ(opens, c.opens);
        for (int steps = 0; more; ++steps) {
            ASSERT_LT(steps, 1000);
            more = upload.step(state);
        }
        EXPECT_EQ(state.failureLine, "");
        // Each band's rows above those of the band before: the rows stored
        // into each tile never go down the picture.
        std::map<TextureName, int> lowestStored;
        // Regions are in their texture's own coordinates, so they are compared only with earlier
        // ones of the same texture. Each must end at or above the top row of the one before.
        for (const auto& [name, region] : textures.storedRows) {
            if (lowestStored.contains(name)) {
                EXPECT_LE(region.bottom(), lowestStored[name]) << "texture " << name << ": a band came from below";
            }
            lowestStored[name] = region.y;
        }
        expectGreyPicture(textures, state, image);
    }
}

// A budget of 300 bytes holds 100 texels, a third of a row, so each store must be one row high and
// no more than 100 wide. In the second case the texture limit of 100 shrinks the columns from 300
// to 100, while the 3 rows already fit.
TEST(ImageUpload, RowsTooWideForTheBudgetAreReadAndStoredInPieces)
{
    const Image image = patternImage(300, 3);
    const struct {
        const char* name;
        int maxTextureSize;
        TextureSize shrunk;  // 0 by 0: not shrunk
    } cases[] = {
        {"as they are", 16384, {}},
        {"shrunk to 100 columns", 100, {100, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTextures textures;
        // A row of 900 bytes against a budget of 300.
        const UploadLimits limits{.previewAboveBytes = 0, .bandBytes = 300, .firstBandBytes = 100, .tileSide = 64};
        ImageUpload upload(textures, limits);
        ViewerState state = stateFor("wide.bmp");
        ASSERT_TRUE(upload.begin(state, openedOn(image.file), c.maxTextureSize));
        for (int steps = 0; upload.step(state); ++steps) {
            ASSERT_LT(steps, 10000);
        }
        for (const auto& [name, region] : textures.storedRows) {
            EXPECT_EQ(region.height, 1);
            EXPECT_LE(region.width * 3, 300);
        }
        expectFullPicture(textures, state, image, 64, c.shrunk);
    }
}

// The upload is given the fake's clock, so its speed measurements are exact and do not depend on
// the machine. It has to start with a small band and then reach the size that suits each speed,
// without any band taking more than twice the step time.
TEST(ImageUpload, BandsFollowTheStorageSpeedSoThatAStepStaysNearItsTime)
{
    // 600 x 2000 24-bit rows of 1800 bytes; bands of up to 1 MiB.
    const Image image = patternImage(600, 2000);
    const struct {
        const char* name;
        std::int64_t nanosecondsPerByte;
        int settledRows;  // of the band that fits the time at that speed, or of the largest band
    } speeds[] = {
        {"1 MB/s", 1000, 5},    // 10 ms: 10 kB, 5 rows
        {"100 MB/s", 10, 555},  // 1 MB: 555 rows
        {"instant", 0, 582},    // the budget's 1 MiB
    };
    for (const auto& speed : speeds) {
        SCOPED_TRACE(speed.name);
        FakeTextures textures;
        textures.nanosecondsPerByte = speed.nanosecondsPerByte;
        const UploadLimits limits{.previewAboveBytes = 0, .bandBytes = std::int64_t{1} << 20};
        ImageUpload upload(textures, limits, [&textures] { return textures.clock; });
        ViewerState state = stateFor("a.bmp");
        ASSERT_TRUE(upload.begin(state, openedOn(image.file), 16384));
        std::vector<int> bandRows;
        std::vector<std::chrono::nanoseconds> times;
        // The end is tested after the recording, because the step that returns false stores the
        // last band and has to be counted too. Steps that store nothing, such as those that read
        // the reduced picture, are passed over.
        while (true) {
            const std::size_t storesBefore = textures.storedRows.size();
            const std::chrono::nanoseconds before = textures.clock;
            const bool more = upload.step(state);
            if (textures.storedRows.size() > storesBefore) {
                bandRows.push_back(textures.storedRows.back().second.height);
                times.push_back(textures.clock - before);
            }
            if (!more) {
                break;
            }
        }
        // With three bands or more, the one before the last is not the first, whose size is set
        // before any speed is known.
        ASSERT_GE(bandRows.size(), 3U);
        EXPECT_LE(bandRows.front(), 37) << "the first band is small: the speed is not known yet";
        for (std::size_t i = 0; i < times.size(); ++i) {
            EXPECT_LE(times[i], 2 * ImageUpload::stepTime) << "band " << i << " of " << bandRows[i] << " rows";
        }
        // The last band is what remains; the one before it has settled.
        EXPECT_NEAR(bandRows[bandRows.size() - 2], speed.settledRows, speed.settledRows / 10 + 1);
        expectFullPicture(textures, state, image, tileCoreSide);
    }
}

} // namespace
} // namespace viewer
