// From the image file to the picture. A small image is stored whole before
// the first frame. A large one is read between events: first a reduced
// picture, band by band, shown once complete; then its full texture is
// allocated tile by tile and filled band by band, and takes the reduced
// picture's place only when every band is in.
// One band buffer is all that is ever decoded at a time, and nothing decoded
// is kept once the driver has its copy. The driver's textures are reached
// through a TextureStore, so that none of this needs a window.
#pragma once

#include "TextureStore.h"
#include "UploadPlan.h"
#include "ViewerState.h"

#include "imagecodec/BmpDecoder.h"

#include <chrono>
#include <functional>
#include <memory>

namespace viewer {

class ImageUpload {
public:
    // Monotonic time, for the size of the next band.
    using Clock = std::function<std::chrono::nanoseconds()>;
    // Opens the image once more.
    using Opener = std::function<imagecodec::BmpDecoder()>;
    // The time one step aims at: input waits at most about this long.
    static constexpr std::chrono::nanoseconds stepTime = std::chrono::milliseconds(10);

    // With `readInBackground` every read of the file runs on a thread of its
    // own while steps return at once, so that even storage that stops
    // answering (a hung network mount) leaves the window answering; the
    // textures are still only touched from the caller's thread.
    explicit ImageUpload(TextureStore& textures, const UploadLimits& limits = {}, Clock clock = {},
                         bool readInBackground = false);
    ImageUpload(const ImageUpload&) = delete;
    ImageUpload& operator=(const ImageUpload&) = delete;
    ~ImageUpload();

    // Takes `decoder`, opened on `state.imagePath` or failed to open, and sets
    // texWidth, texHeight and, for a small image, picture in `state` (a
    // large one's reduced picture comes with the steps). On a failure `state` gets
    // the failure line, also printed on standard error, and no picture with
    // sizes 0, as when the viewer's own memory runs out. True when steps of
    // the full texture remain for step().
    // Bands come in the order the decoder prefers: bottom band first for an
    // RLE8 file, which then costs one band of memory. Its reduced picture,
    // which reads the whole stream, is then decoded through a second decoder
    // from `reopen`, so that the bands' decoder keeps its place; without
    // one, the bands' decoder holds the whole decoded image.
    bool begin(ViewerState& state, imagecodec::BmpDecoder decoder, int maxTextureSize, const Opener& reopen = {});

    // Whether steps of the full texture remain.
    bool pending() const;

    // One step: one band of the reduced picture, one tile's storage, or one
    // band of the full texture decoded and stored, its rows chosen so that
    // the step takes about stepTime.
    // After the last band the full texture replaces the reduced picture in
    // `state`. On a failure the reduced picture stays, the full texture goes
    // and `state` gets the failure line. True while steps remain.
    bool step(ViewerState& state);

private:
    struct Job;
    enum class Read { pending, done, failed };

    // Runs `work`, a read into the job's own buffers, at once or on the
    // reader thread; pending until it has ended.
    Read read(Job& job, const std::function<bool()>& work);

    bool start(ViewerState& state, imagecodec::BmpDecoder decoder, int maxTextureSize, const Opener& reopen);
    bool advance(ViewerState& state);
    bool advancePreview(ViewerState& state);
    // Lets the full texture go; the reduced picture stays, if there is one.
    bool abandon(ViewerState& state);

    TextureStore& textures_;
    UploadLimits limits_;
    Clock clock_;
    bool background_;
    std::unique_ptr<Job> job_;  // only while the full texture is being filled
};

} // namespace viewer
