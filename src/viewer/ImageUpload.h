// From the image file to the texture. A small image is stored whole before
// the first frame. A large one shows a reduced picture first; its full
// texture is then filled band by band between events and takes the reduced
// picture's place when complete. One band buffer is all that is ever decoded
// at a time, and nothing decoded is kept once the driver has its copy.
#pragma once

#include "ViewerState.h"

namespace viewer {

// Opens the image named by `state.imagePath`, sets texWidth, texHeight and
// textureName, and reports a failure on standard error. True when bands of
// the full texture remain for continueImageUpload.
bool beginImageUpload(ViewerState& state);

// Whether bands of the full texture remain.
bool imageUploadPending();

// Takes one step of the full texture: its storage first, then one band.
// After the last band the full texture replaces the reduced picture in
// `state`. True while steps remain.
bool continueImageUpload(ViewerState& state);

} // namespace viewer
