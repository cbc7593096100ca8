/*
 * Throws the decoder errors for the inline reader's failed checks, keeping the throw code out of
 * its always-inlined read methods.
 */
#include "jpeg/JPEGEntropyReader.h"

#include "jpeg/JPEGLosslessDecoder.h"

void JPEGEntropyReader::failPastEnd() {
    throw JPEGLosslessDecoder::JPEGLosslessDecoderError("entropy-coded data runs past the end of the stream");
}

// With count 0 after the peek, a first-level code length of 9 gives 0 + 8 - 9 = -1 and ends here.
void JPEGEntropyReader::failBitCount() {
    throw JPEGLosslessDecoder::JPEGLosslessDecoderError("entropy-coded data needs more bits than it holds");
}

void JPEGEntropyReader::failLookup() {
    throw JPEGLosslessDecoder::JPEGLosslessDecoderError("Huffman code outside the lookup table");
}
