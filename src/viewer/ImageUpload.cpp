#include "ImageUpload.h"

#include "LoadMessage.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace viewer {

struct ImageUpload::Job {
    imagecodec::BmpDecoder decoder;
    UploadPlan plan;
    std::vector<Tile> tiles;
    std::vector<TextureName> names;    // of the tiles created so far
    TextureName preview = 0;           // the reduced picture's texture; 0: none
    // While the reduced picture is read, band by band like the full one:
    imagecodec::BmpDecoder previewReader;  // a second decoder, or closed: the bands' own
    std::vector<unsigned char> previewPixels;
    int previewRowsDone = 0;           // of the reduced picture
    int previewBandRows = 0;
    int previewLargestBand = 0;
    // The read in flight on the reader thread, if any.
    std::thread reader;
    std::atomic<bool> readEnded{false};
    bool reading = false;
    bool readOk = false;
    std::chrono::nanoseconds readTime{0};

    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job()
    {
        if (reader.joinable()) {
            reader.join();
        }
    }
    bool bottomUp = false;             // bands from the bottom up, as the decoder prefers
    int rowsDone = 0;                  // texture rows stored
    int nextTextureColumn = 0;         // of the band's next piece; 0: the band is still to choose
    Band currentBand;
    int bandRows = 0;                  // texture rows of the next band
    int pieceColumns = 0;              // texture columns of the next piece
    std::vector<unsigned char> band;   // decoded image rows of one band
    std::vector<unsigned char> scaled; // the band shrunk, for images beyond the driver's largest texture
};

namespace {

enum class Step { more, done, failed };

bool scaled(const UploadPlan& plan, const imagecodec::BmpDecoder& decoder)
{
    return plan.texture != TextureSize{decoder.width(), decoder.height()};
}

void report(ViewerState& state, std::string line)
{
    state.failureLine = std::move(line);
    std::fprintf(stderr, "%s\n", state.failureLine.c_str());
}

void reportDecoder(ViewerState& state, const imagecodec::BmpDecoder& decoder)
{
    report(state, loadFailureLine(state.imagePath.data(), decoder.errorText(), decoder.systemError()));
}

void reportDriver(ViewerState& state, const TextureStore& textures)
{
    report(state, driverFailureLine(state.imagePath.data(), textures.refusal()));
}

// As when the file cannot be read at all: no picture, sizes 0.
void showNothing(ViewerState& state)
{
    state.texWidth = 0;
    state.texHeight = 0;
    state.picture.clear();
}

std::chrono::nanoseconds steadyNow()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

// Texture rows (or columns) for the band (or piece) after one of `rows` that took `elapsed`:
// as many as fit in stepTime at that speed, at most twice as many as before
// so that one fast band does not lead to a slow one.
int nextBandRows(int rows, std::chrono::nanoseconds elapsed, int largest)
{
    const std::int64_t target = ImageUpload::stepTime.count();
    const std::int64_t doubled = std::int64_t{rows} * 2;
    const std::int64_t fitting =
        elapsed.count() <= 0 ? doubled : std::int64_t{rows} * target / elapsed.count();
    return static_cast<int>(std::clamp<std::int64_t>(std::min(fitting, doubled), 1, std::max(1, largest)));
}

} // namespace

ImageUpload::ImageUpload(TextureStore& textures, const UploadLimits& limits, Clock clock, bool readInBackground)
    : textures_(textures), limits_(limits), clock_(clock ? std::move(clock) : Clock(steadyNow)),
      background_(readInBackground)
{
}

ImageUpload::Read ImageUpload::read(Job& job, const std::function<bool()>& work)
{
    if (!background_) {
        const std::chrono::nanoseconds start = clock_();
        const bool ok = work();
        job.readTime = clock_() - start;
        return ok ? Read::done : Read::failed;
    }
    if (!job.reading) {
        job.readEnded.store(false);
        job.reading = true;
        try {
            // clang-tidy 19's analyzer loses track of the state std::thread
            // hands to the new thread, which frees it, and reports a leak.
            // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
            job.reader = std::thread([&job, work] {
                const std::chrono::nanoseconds start = steadyNow();
                job.readOk = work();
                job.readTime = steadyNow() - start;
                job.readEnded.store(true, std::memory_order_release);
            });
        } catch (const std::system_error&) {
            // No thread to be had: read here and now.
            job.reading = false;
            const std::chrono::nanoseconds start = steadyNow();
            const bool ok = work();
            job.readTime = steadyNow() - start;
            return ok ? Read::done : Read::failed;
        }
        return Read::pending;
    }
    if (!job.readEnded.load(std::memory_order_acquire)) {
        // The idle callback comes back at once: without a pause it would
        // spin on a core while the storage takes its time.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Read::pending;
    }
    job.reader.join();
    job.reading = false;
    return job.readOk ? Read::done : Read::failed;
}

ImageUpload::~ImageUpload() = default;

bool ImageUpload::pending() const
{
    return job_ != nullptr;
}

bool ImageUpload::begin(ViewerState& state, imagecodec::BmpDecoder decoder, int maxTextureSize,
                        const Opener& reopen)
{
    try {
        return start(state, std::move(decoder), maxTextureSize, reopen);
    } catch (const std::bad_alloc&) {
        report(state, memoryFailureLine(state.imagePath.data()));
        return abandon(state);
    }
}

bool ImageUpload::step(ViewerState& state)
{
    try {
        return advance(state);
    } catch (const std::bad_alloc&) {
        report(state, memoryFailureLine(state.imagePath.data()));
        return abandon(state);
    }
}

bool ImageUpload::abandon(ViewerState& state)
{
    if (job_) {
        for (const TextureName name : job_->names) {
            textures_.remove(name);
        }
        if (job_->preview == 0) {
            showNothing(state);
        }
        job_.reset();
    } else {
        showNothing(state);
    }
    return false;
}

bool ImageUpload::start(ViewerState& state, imagecodec::BmpDecoder decoder, int maxTextureSize,
                        const Opener& reopen)
{
    job_.reset();
    state.picture.clear();
    state.failureLine.clear();
    if (!decoder.isOpen()) {
        reportDecoder(state, decoder);
        showNothing(state);
        return false;
    }
    auto job = std::make_unique<Job>();
    job->decoder = std::move(decoder);
    const imagecodec::BmpDecoder& opened = job->decoder;
    job->plan = planUpload(opened.width(), opened.height(), opened.bitCount(), opened.dataSize(), maxTextureSize,
                           limits_);
    job->bottomUp = opened.prefersBottomUp();
    if (job->bottomUp) {
        // A piece of a band would go back in the stream to the band's rows.
        job->plan.pieceTextureColumns = job->plan.texture.width;
        job->plan.firstPieceTextureColumns = job->plan.texture.width;
    }
    const UploadPlan& plan = job->plan;
    state.texWidth = opened.width();
    state.texHeight = opened.height();
    if (plan.texture.width == 0) {
        return false;
    }
    job->tiles = tileLayout(plan.texture, plan.tileSide);
    job->bandRows = plan.firstBandTextureRows;
    job->pieceColumns = plan.firstPieceTextureColumns;
    const auto pixelBytes = static_cast<std::size_t>(plan.format.bytesPerPixel);
    job->band.resize(static_cast<std::size_t>(largestBandImageRows(plan, opened.height())) *
                     static_cast<std::size_t>(largestPieceImageColumns(plan, opened.width())) * pixelBytes);
    if (scaled(plan, opened)) {
        job->scaled.resize(static_cast<std::size_t>(plan.bandTextureRows) *
                           static_cast<std::size_t>(plan.pieceTextureColumns) * pixelBytes);
    }
    job_ = std::move(job);

    if (plan.previewStep == 0) {
        // Quick enough to be complete before the first frame.
        while (advance(state)) {
        }
        return false;
    }
    // The reduced picture too is read between events, so that the window
    // answers from its first frame on whatever the storage's speed. Reading
    // a sampled row costs about as much as reading a whole one.
    Job& started = *job_;
    if (started.bottomUp && reopen) {
        started.previewReader = reopen();
    }
    const imagecodec::BmpDecoder& reader = started.previewReader.isOpen() ? started.previewReader : started.decoder;
    started.previewPixels.resize(reader.rowBytes(plan.previewStep) * static_cast<std::size_t>(plan.preview.height));
    const std::int64_t imageRowBytes = std::int64_t{reader.width()} * plan.format.bytesPerPixel;
    const auto rowsFor = [&](std::int64_t budget) {
        return static_cast<int>(std::clamp<std::int64_t>(budget / std::max<std::int64_t>(1, imageRowBytes), 1,
                                                         plan.preview.height));
    };
    started.previewLargestBand = rowsFor(limits_.bandBytes);
    started.previewBandRows = std::min(started.previewLargestBand, rowsFor(limits_.firstBandBytes));
    return true;
}

bool ImageUpload::advancePreview(ViewerState& state)
{
    Job& job = *job_;
    const UploadPlan& plan = job.plan;
    imagecodec::BmpDecoder& reader = job.previewReader.isOpen() ? job.previewReader : job.decoder;
    const int height = plan.preview.height;
    int first = job.previewRowsDone;
    const int rows = std::min(job.previewBandRows, height - job.previewRowsDone);
    if (job.bottomUp) {
        first = height - job.previewRowsDone - rows;
    }
    const std::size_t rowBytes = reader.rowBytes(plan.previewStep);
    const std::size_t offset = static_cast<std::size_t>(first) * rowBytes;
    const int step = plan.previewStep;
    const Read outcome = read(job, [&reader, &job, first, rows, rowBytes, offset, step] {
        return reader.decodeRows(first, rows, job.previewPixels.data() + offset, job.previewPixels.size() - offset,
                                 rowBytes, {.step = step});
    });
    if (outcome == Read::pending) {
        return true;
    }
    if (outcome == Read::failed) {
        reportDecoder(state, reader);
        return abandon(state);
    }
    job.previewBandRows = nextBandRows(rows, job.readTime, job.previewLargestBand);
    job.previewRowsDone += rows;
    if (job.previewRowsDone < height) {
        return true;
    }
    job.preview = textures_.create(plan.format, plan.preview, job.previewPixels.data());
    if (job.preview == 0) {
        reportDriver(state, textures_);
        return abandon(state);
    }
    job.previewPixels = {};
    job.previewReader.close();
    state.picture = singleTexturePicture(job.preview);
    return true;
}

bool ImageUpload::advance(ViewerState& state)
{
    if (!job_) {
        return false;
    }
    Job& job = *job_;
    const UploadPlan& plan = job.plan;
    // The reduced picture, if there is one, is complete in itself: it stays.
    const auto fail = [&] { return abandon(state); };
    if (plan.previewStep > 0 && job.preview == 0) {
        return advancePreview(state);
    }

    // The tiles' storage first, one tile a step.
    if (job.names.size() < job.tiles.size()) {
        const TexelRect& stored = job.tiles[job.names.size()].stored;
        const TextureName name = textures_.create(plan.format, {stored.width, stored.height}, nullptr);
        if (name == 0) {
            reportDriver(state, textures_);
            return fail();
        }
        job.names.push_back(name);
        return true;
    }

    // One piece of a band a step: the whole band unless its rows are too
    // wide for the budget.
    imagecodec::BmpDecoder& decoder = job.decoder;
    if (job.nextTextureColumn == 0) {
        int first = job.rowsDone;
        int rows = job.bandRows;
        if (job.bottomUp) {
            const int end = plan.texture.height - job.rowsDone;
            first = std::max(0, end - job.bandRows);
            rows = end - first;
        }
        job.currentBand = bandAt(plan, decoder.height(), first, rows);
    }
    const Band& band = job.currentBand;
    const Columns columns = columnsAt(plan, decoder.width(), job.nextTextureColumn, job.pieceColumns);
    const auto pixelBytes = static_cast<std::size_t>(plan.format.bytesPerPixel);
    const Read outcome = read(job, [&decoder, &job, columns, band, pixelBytes] {
        return decoder.decodeRect(columns.firstImageColumn, columns.imageColumns, band.firstImageRow,
                                  band.imageRows, job.band.data(), job.band.size(),
                                  static_cast<std::size_t>(columns.imageColumns) * pixelBytes);
    });
    if (outcome == Read::pending) {
        return true;
    }
    if (outcome == Read::failed) {
        reportDecoder(state, decoder);
        return fail();
    }
    // The step's time: the read's, then shrinking and storing.
    const std::chrono::nanoseconds start = clock_();
    const unsigned char* pixels = job.band.data();
    if (scaled(plan, decoder)) {
        downscaleRect(job.band, decoder.width(), decoder.height(), decoder.bitCount(), plan.texture,
                      columns.firstTextureColumn, columns.textureColumns, band.firstTextureRow, band.textureRows,
                      job.scaled);
        pixels = job.scaled.data();
    }
    // Each tile takes the piece's texels that it stores, its borders included.
    const int bandEnd = band.firstTextureRow + band.textureRows;
    const int piecesEnd = columns.firstTextureColumn + columns.textureColumns;
    for (std::size_t i = 0; i < job.tiles.size(); ++i) {
        const TexelRect& stored = job.tiles[i].stored;
        const int top = std::max(band.firstTextureRow, stored.y);
        const int bottom = std::min(bandEnd, stored.bottom());
        const int left = std::max(columns.firstTextureColumn, stored.x);
        const int right = std::min(piecesEnd, stored.right());
        if (top >= bottom || left >= right) {
            continue;
        }
        const std::size_t offset = (static_cast<std::size_t>(top - band.firstTextureRow) *
                                        static_cast<std::size_t>(columns.textureColumns) +
                                    static_cast<std::size_t>(left - columns.firstTextureColumn)) *
                                   pixelBytes;
        if (!textures_.store(job.names[i], plan.format,
                             {left - stored.x, top - stored.y, right - left, bottom - top}, pixels + offset,
                             columns.textureColumns)) {
            reportDriver(state, textures_);
            return fail();
        }
    }
    const std::chrono::nanoseconds elapsed = clock_() - start + job.readTime;
    if (plan.pieceTextureColumns < plan.texture.width) {
        job.pieceColumns = nextBandRows(columns.textureColumns, elapsed, plan.pieceTextureColumns);
    } else {
        job.bandRows = nextBandRows(band.textureRows, elapsed, plan.bandTextureRows);
    }
    job.nextTextureColumn = piecesEnd;
    if (job.nextTextureColumn < plan.texture.width) {
        return true;
    }
    job.nextTextureColumn = 0;
    job.rowsDone += band.textureRows;
    if (job.rowsDone < plan.texture.height) {
        return true;
    }

    // Complete: the full texture replaces the reduced picture.
    if (job.preview != 0) {
        textures_.remove(job.preview);
    }
    state.picture = pictureOf(job.tiles, plan.texture, job.names);
    job_.reset();
    return false;
}

} // namespace viewer
