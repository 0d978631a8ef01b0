// An image file pinned: a private, read-only copy made once, which every process of a station
// (or of a run of several ports) reads in place of the file, so that a file replaced, spoilt or
// deleted afterwards changes nothing. The copy and its folder go when this goes.
#pragma once

#include "uKelvoFirmware.h"
#include "uRunResult.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TPinnedImage {
public:
    // Copies file into a new folder of the temporary folder that only this user may enter.
    explicit TPinnedImage(const std::filesystem::path& file);
    ~TPinnedImage();
    TPinnedImage(const TPinnedImage&) = delete;
    TPinnedImage& operator=(const TPinnedImage&) = delete;

    // Whether the copy is there; else Error() says why.
    bool Ok() const { return FError.empty(); }
    const std::string& Error() const { return FError; }
    // The copy, and its name as UTF-8 (for a command line).
    const std::filesystem::path& Path() const { return FCopy; }
    std::string PathText() const;

private:
    std::filesystem::path FFolder, FCopy;
    std::string FError;
};

// The image every unit of a station, or every port of a run of several, is given: the embedded
// image, or an image file pinned once.
struct TArmedImage {
    TImageFacts facts;
    std::unique_ptr<TPinnedImage> pinned;  // none for the embedded image

    // The arguments that give a unit's process exactly this image: --image with the copy,
    // --image-source with the file's name as given, --image-sha256; none for the embedded image.
    std::vector<std::string> UnitArguments() const;
};

// The image to arm with: file, the image file as name gave it and as it was read (its SHA-256
// included), is pinned and the copy read back and compared; none: the embedded image. Nothing,
// with error saying why, when the copy cannot be made or is not what was read (the file changed
// meanwhile).
std::optional<TArmedImage> ArmImage(const std::string& name, const std::optional<TImageFile>& file,
                                    std::string& error);
