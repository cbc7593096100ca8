#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class ImgFile;

// Which fragments of encapsulated pixel data make up each frame (PS3.5 A.4). The rewrite and
// the viewer both split through here, so an eraser placed on a frame the viewer shows lands
// on the same frame in the written file.
class FrameSplitter {
public:
    // Splits the fragments the reader listed for imgFile; file is the file's bytes, which
    // must outlive the splitter (the fragments are views of it). A file whose fragments
    // cannot be told apart into the frames it declares is refused with a reason, never
    // guessed.
    FrameSplitter(std::span<const std::uint8_t> file, const ImgFile& imgFile);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The number of frames; 0 when refused.
    std::size_t count() const { return starts_.size(); }

    // The fragments of frame index (from 0, below count()), in file order.
    std::span<const std::span<const std::uint8_t>> fragments(std::size_t index) const;

    // The fragments of frame index joined into one stream.
    std::vector<std::uint8_t> joined(std::size_t index) const;

private:
    // Every fragment in file order, and the position among them where each frame begins.
    std::vector<std::span<const std::uint8_t>> fragments_;
    std::vector<std::size_t> starts_;
    std::string error_;
};
