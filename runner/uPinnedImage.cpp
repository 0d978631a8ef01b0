/*
 * Copies an image file into a folder of its own and checks that the copy is what was read before.
 * TPinnedImage does not throw for a failed file operation but records it in FError, which ArmImage
 * tests before it reads the copy back. The TArmedImage owns the copy, so it has to live as long as
 * processes started with its UnitArguments may still read the image.
 */
#include "uPinnedImage.h"

#include "uFWVersions.h"
#include "uRunRecorder.h"
#include "uSha256.h"
#include "uWinTools1V4.h"

#include <random>
#include <system_error>

namespace fs = std::filesystem;

TPinnedImage::TPinnedImage(const fs::path& file)
{
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) {
        FError = "no temporary folder: " + ec.message();
        return;
    }
    std::random_device random;
    // create_directory returns false for a name already taken, and another random one is tried.
    // FFolder is set only for a folder made here, so the destructor never removes someone else's.
    for (int attempt = 0; attempt < 16 && FFolder.empty(); ++attempt) {
        const fs::path folder = temp / ("vemtra-image-" + std::to_string(random()));
        if (fs::create_directory(folder, ec))
            FFolder = folder;
    }
    if (FFolder.empty()) {
        FError = "cannot make a folder in " + temp.string() + ": " + ec.message();
        return;
    }
    // Set before the copy goes in; on POSIX this is mode 0700.
    fs::permissions(FFolder, fs::perms::owner_all, fs::perm_options::replace, ec);
    FCopy = FFolder / "image.txt";
    if (!fs::copy_file(file, FCopy, ec)) {
        FError = "cannot copy the image file: " + ec.message();
        return;
    }
    fs::permissions(FCopy, fs::perms::owner_read, fs::perm_options::replace, ec);
}

TPinnedImage::~TPinnedImage()
{
    // Tests the folder, not the error: after a failed copy the folder exists and still has to go.
    if (FFolder.empty())
        return;
    std::error_code ec;
    fs::permissions(FCopy, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, ec);  // a read-only file cannot go on Windows
    fs::remove_all(FFolder, ec);
}

std::string TPinnedImage::PathText() const
{
    const std::u8string u8 = FCopy.u8string();
    return std::string(u8.begin(), u8.end());
}

std::vector<std::string> TArmedImage::UnitArguments() const
{
    if (!pinned)
        return {};
    return {"--image",        pinned->PathText(), "--image-source", facts.source,
            "--image-sha256", facts.sha256};
}

std::optional<TArmedImage> ArmImage(const std::string& name, const std::optional<TImageFile>& file,
                                    std::string& error)
{
    TArmedImage armed;
    if (!file) {
        TBl3FileHeader h;
        GetImageHeader(1, h);
        armed.facts = ImageFactsOf(h, "embedded", ImageFileSha256(1));
        return armed;
    }
    // The facts carry the name as given, not the copy's path, so the source reported is the user's
    // file.
    armed.facts = ImageFactsOf(file->header, name, file->sha256);
    armed.pinned = std::make_unique<TPinnedImage>(PathFromUtf8(name));
    // Returning nothing destroys armed, and with it the pin and its folder.
    if (!armed.pinned->Ok()) {
        error = armed.pinned->Error();
        return std::nullopt;
    }
    try {
        // Compares the copy's hash with that of the earlier read, which the facts were built from.
        // A copy that cannot be read as an image throws and ends in the same error as a different
        // hash.
        if (ReadImageFile(armed.pinned->Path()).sha256 == file->sha256)
            return armed;
    } catch (const std::exception&) {
    }
    error = "the file changed while it was read; try again";
    return std::nullopt;
}
