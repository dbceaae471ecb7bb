#include "ImageUpload.h"

#include "LoadMessage.h"
#include "Texture.h"
#include "UploadPlan.h"

#include "imagecodec/BmpDecoder.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace viewer {

namespace {

struct Upload {
    imagecodec::BmpDecoder decoder;
    UploadPlan plan;
    GLuint fullTexture = 0;
    int nextTextureRow = 0;
    std::vector<unsigned char> band;    // decoded image rows of one band
    std::vector<unsigned char> scaled;  // the band shrunk, for images beyond the driver's largest texture
};

// Alive only while the full texture is being filled.
std::unique_ptr<Upload> upload;

// On standard error and in the overlay.
void reportFailure(ViewerState& state, const imagecodec::BmpDecoder& decoder)
{
    state.failureLine = loadFailureLine(state.imagePath.data(), decoder.errorText(), decoder.systemError());
    std::fprintf(stderr, "%s\n", state.failureLine.c_str());
}

bool scaled(const Upload& job)
{
    return job.plan.texture != TextureSize{job.decoder.width(), job.decoder.height()};
}

// Decodes the band's image rows and hands them, shrunk when the texture is
// smaller than the image, to the texture. False on a read failure.
bool storeBand(Upload& job, const Band& band)
{
    imagecodec::BmpDecoder& decoder = job.decoder;
    const std::size_t rowBytes = decoder.rowBytes();
    if (!decoder.decodeRows(band.firstImageRow, band.imageRows, job.band.data(), job.band.size(), rowBytes)) {
        return false;
    }
    const unsigned char* rows = job.band.data();
    if (scaled(job)) {
        downscaleRows(job.band, decoder.width(), decoder.height(), decoder.bitCount(), job.plan.texture,
                      band.firstTextureRow, band.textureRows, job.scaled);
        rows = job.scaled.data();
    }
    storeTextureRows(job.fullTexture, job.plan.format, job.plan.texture.width, band.firstTextureRow,
                     band.textureRows, rows);
    return true;
}

// The reduced picture as a texture of its own, its pixels freed once stored;
// 0 on a read failure.
GLuint createPreviewTexture(Upload& job)
{
    const int step = job.plan.previewStep;
    const std::size_t rowBytes = job.decoder.rowBytes(step);
    std::vector<unsigned char> pixels(rowBytes * static_cast<std::size_t>(job.plan.preview.height));
    if (!job.decoder.decodeRows(0, job.plan.preview.height, pixels.data(), pixels.size(), rowBytes,
                                {.step = step})) {
        return 0;
    }
    return createTexture(job.plan.format, job.plan.preview, pixels.data());
}

enum class Step { more, done, failed };

// The full texture's storage on the first step, then one band per step.
Step advance(Upload& job)
{
    if (job.fullTexture == 0) {  // glGenTextures never names a texture 0
        job.fullTexture = createTexture(job.plan.format, job.plan.texture, nullptr);
        return Step::more;
    }
    const Band band = bandAt(job.plan, job.decoder.height(), job.nextTextureRow);
    if (band.textureRows > 0 && !storeBand(job, band)) {
        return Step::failed;
    }
    job.nextTextureRow += band.textureRows;
    return job.nextTextureRow < job.plan.texture.height ? Step::more : Step::done;
}

// Shows the full texture in place of the reduced picture, if there is one,
// and lets everything decoded go.
void finish(ViewerState& state)
{
    if (state.textureName != 0 && state.textureName != upload->fullTexture) {
        deleteTexture(state.textureName);
    }
    state.textureName = upload->fullTexture;
    upload.reset();
}

// As when the file cannot be read at all: no picture, sizes 0.
void showNothing(ViewerState& state, const TextureFormat& format)
{
    state.texWidth = 0;
    state.texHeight = 0;
    state.textureName = createTexture(format, {0, 0}, nullptr);
}

} // namespace

bool beginImageUpload(ViewerState& state)
{
    upload = std::make_unique<Upload>();
    Upload& job = *upload;
    imagecodec::BmpDecoder& decoder = job.decoder;
    if (!decoder.open(state.imagePath.data())) {
        reportFailure(state, decoder);
    }
    job.plan = planUpload(decoder.width(), decoder.height(), decoder.bitCount(), decoder.dataSize(),
                          maxTextureSize());
    const UploadPlan& plan = job.plan;
    state.texWidth = decoder.width();
    state.texHeight = decoder.height();
    if (plan.texture.width == 0) {
        state.textureName = createTexture(plan.format, {0, 0}, nullptr);
        upload.reset();
        return false;
    }
    job.band.resize(static_cast<std::size_t>(largestBandImageRows(plan, decoder.height())) * decoder.rowBytes());
    if (scaled(job)) {
        job.scaled.resize(static_cast<std::size_t>(plan.bandTextureRows) *
                          static_cast<std::size_t>(plan.texture.width) *
                          static_cast<std::size_t>(plan.format.bytesPerPixel));
    }

    if (plan.previewStep > 0) {
        state.textureName = createPreviewTexture(job);
        if (state.textureName != 0) {
            return true;
        }
    } else {
        // Quick enough to be complete before the first frame.
        Step step = Step::more;
        while (step == Step::more) {
            step = advance(job);
        }
        if (step == Step::done) {
            finish(state);
            return false;
        }
        deleteTexture(job.fullTexture);
    }
    reportFailure(state, decoder);
    showNothing(state, plan.format);
    upload.reset();
    return false;
}

bool imageUploadPending()
{
    return upload != nullptr;
}

bool continueImageUpload(ViewerState& state)
{
    if (!upload) {
        return false;
    }
    switch (advance(*upload)) {
    case Step::more:
        return true;
    case Step::done:
        finish(state);
        return false;
    case Step::failed:
        // The reduced picture stays.
        reportFailure(state, upload->decoder);
        deleteTexture(upload->fullTexture);
        upload.reset();
        return false;
    }
    return false;
}

} // namespace viewer
